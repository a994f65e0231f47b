/*
 * Owns a list of inverse-kinematics chains and applies edits, solving, drawing and storage to it.
 * Chains enter through AddIK or FromFile, which give out ids that do not repeat, and leave through
 * RemoveAt or Clear, which delete them; the other removals find a chain and end in RemoveAt.
 * Prepare clears the seeds, joins the chains and makes the first Solve pass. Both passes hold one
 * lock shared by the whole process.
 */
#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "objects/dvIK.h"
#include "objects/dvNodeIO.h"
#include "objects/dvObjectList.h"

TIKManager::TIKManager(double defaultError, int defaultIterations)
    : m_default_iter(defaultIterations), m_default_error(defaultError)
{
}

TIKManager::~TIKManager() { Clear(); }

TIK* TIKManager::GetIK(int index) const { return object_list::At(m_list, index); }

TIK* TIKManager::FindById(int id) const
{
    return object_list::FindIf(m_list, [id](const TIK* chain) { return chain->GetId() == id; });
}

int TIKManager::NextId() const
{
    // An empty list gives 0, and ids 0 and 3 give 4; gaps are not refilled.
    int next = 0;
    for (const TIK* chain : m_list)
        next = std::max(next, chain->GetId() + 1);
    return next;
}

int TIKManager::AddIK(TIK* chain)
{
    if (!chain)
        return -1;
    const int position = GetCount();
    // Pages find chains by id: an id must never name two chains.
    chain->SetId(NextId());
    // The manager's default replaces the error limit the chain came with. From here on the list
    // owns the chain.
    chain->SetMaxError(m_default_error);
    m_list.push_back(chain);
    return position;
}

void TIKManager::RemoveAt(int index)
{
    TIK* chain = GetIK(index);
    if (!chain)
        return;
    // Release runs while the chain still exists, and the marking below has to follow it to bring
    // shared objects back under the remaining chains.
    chain->ReleaseObjects();
    m_list.erase(m_list.begin() + index);
    delete chain;
    // An object the chain shared with another stays driven by that one.
    for (TIK* other : m_list)
        other->MarkObjects();
}

void TIKManager::Remove(TIK* chain)
{
    const int index = object_list::IndexOf(m_list, chain);
    if (index >= 0)
        RemoveAt(index);
}

bool TIKManager::RemoveByObject(const TGeometry* object)
{
    TIK* chain = object ? object_list::FindIf(m_list, [object](const TIK* c) { return c->HasObject(object); })
                        : nullptr;
    // Without a match this passes null, which equals no entry, so nothing is removed.
    Remove(chain);
    return chain != nullptr;
}

bool TIKManager::RemoveByCoord(const TCoord* frame)
{
    TIK* chain = frame ? object_list::FindIf(m_list, [frame](const TIK* c) { return c->HasCoord(frame); })
                       : nullptr;
    Remove(chain);
    return chain != nullptr;
}

bool TIKManager::RemoveByObject(const TVisibleGeometry* geometry)
{
    // The conditional has the type of a const TGeometry pointer even for null, so this calls the
    // other overload and not itself.
    return RemoveByObject(geometry ? static_cast<const TGeometry*>(geometry->GetGeometry()) : nullptr);
}

bool TIKManager::RemoveByCoord(const TVisibleCoord* frame)
{
    return RemoveByCoord(frame ? static_cast<const TCoord*>(frame->GetCoord()) : nullptr);
}

int TIKManager::RemoveAllByObject(const TGeometry* object)
{
    int removed = 0;
    // Ends because each true result has shortened the list by one; null gives false at once.
    while (RemoveByObject(object))
        ++removed;
    return removed;
}

int TIKManager::RemoveAllByCoord(const TCoord* frame)
{
    int removed = 0;
    while (RemoveByCoord(frame))
        ++removed;
    return removed;
}

double TIKManager::Solve(double time, int frame)
{
    // One pass at a time in the process: a reset on the GUI thread never
    // interleaves with a step's pass.
    std::lock_guard<std::recursive_mutex> lock(TIK::SolveLock());
    double sum = 0.0;
    int count = 0;
    // Chains without an effector or a target are neither solved nor counted, so they do not lower
    // the mean: results 0.02 and 0.04 beside one such chain give 0.03.
    for (TIK* chain : m_list)
        if (chain->HasEffector() && chain->GetTarget())
        {
            // Inactive chains still go through Solve; only the seeding before it and the recording
            // after it are left out.
            if (chain->IsActive())
                chain->SeedFrame(frame);
            sum += chain->Solve(time, frame);
            if (chain->IsActive())
                chain->RecordPlacedFrame(time, frame);
            ++count;
        }
    return count ? sum / count : 0.0;
}

double TIKManager::Prepare()
{
    // The mutex has to be recursive, as Solve locks it again on this thread.
    std::lock_guard<std::recursive_mutex> lock(TIK::SolveLock());
    // A new run: frames are solved afresh from the joined chains.
    for (TIK* chain : m_list)
        chain->ClearSeeds();
    JoinAllNodes();
    return Solve(0.0, 0);
}

void TIKManager::JoinAllNodes()
{
    for (TIK* chain : m_list)
        chain->JoinNodes();
}

void TIKManager::Draw(int renderMode, bool opaquePass, const void* context, bool colour, bool shadow)
{
    for (TIK* chain : m_list)
        chain->Draw(renderMode, opaquePass, context, colour, shadow);
}

int TIKManager::GetHiddenCount() const { return object_list::CountHidden(m_list); }

int TIKManager::ShowAll()
{
    // The result is the length of the list, not the number of chains whose state changed.
    object_list::SetVisible(m_list, true);
    return GetCount();
}

int TIKManager::HideAll()
{
    object_list::SetVisible(m_list, false);
    return GetCount();
}

int TIKManager::RefreshAll()
{
    for (TIK* chain : m_list)
        chain->Refresh();
    return GetCount();
}

void TIKManager::Clear() { object_list::DeleteAll(m_list); }

bool TIKManager::ToFile(XmlNode parent) const
{
    if (!parent)
        return false;
    XmlNode iks = parent.AddChild("IKS");
    WriteIntAttr(iks, "NUMBER", GetCount());
    for (const TIK* chain : m_list)
        chain->ToFile(iks.AddChild("IK"));
    return true;
}

bool TIKManager::FromFile(const XmlNode& parent, TGeometryManager* geometries)
{
    // Reading replaces the list.
    Clear();
    // The old chains are gone by now, so a missing IKS node returns false and leaves the list
    // empty.
    const XmlNode iks = parent ? parent.GetChild("IKS") : XmlNode();
    if (!iks)
        return false;
    if (ReadIntAttr(iks, "NUMBER", 0) <= 0)
        return true;
    // The ids taken so far and the next free one, as FindById and NextId would answer
    // them, without a walk of the list per element.
    std::unordered_set<int> taken;
    int next = 0;
    // The elements present bound the loop, not NUMBER.
    for (const XmlNode& element : iks.GetChildren("IK"))
    {
        const std::string type = element.GetAttribute("IK_SEG_TYPE");
        TIK* chain = nullptr;
        if (type == "IK_CCD")
            chain = new TIKCCD(m_default_error, m_default_iter);
        else if (type == "IK_JACOBIAN")
            chain = new TIKJacobian(m_default_error, m_default_iter);
        else
        {
            std::printf("Error loading IK %s\n", type.c_str());
            std::fflush(stdout);
            continue;
        }
        if (chain->FromFile(element, geometries))
        {
            // A file with repeated ids (written before ids were kept unique).
            if (taken.count(chain->GetId()) != 0)
                chain->SetId(next);
            // next stays above every id taken, so it is free to hand out. Ids 3, 3, 4 become 3, 4,
            // 5: the second 3 gets 4, and the 4 after it is then taken.
            taken.insert(chain->GetId());
            next = std::max(next, chain->GetId() + 1);
            // Added directly, because AddIK would assign a new id and the default error limit.
            m_list.push_back(chain);
        }
        else
            delete chain;  // it gave its objects back
    }
    return true;
}
