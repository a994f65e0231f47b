#include "objects/dvIK.h"

#include <cstdio>

#include "math/num_text.h"

namespace
{
void CopyInto(const XmlNode& from, XmlNode to)
{
    for (const XmlAttribute& a : from.Attributes())
        to.AddAttribute(a.name, a.value);
    for (XmlNode child : from.Children())
        CopyInto(child, to.AddChild(child.GetName()));
}
}

TIK::TIK(double errorTolerance, int iterationLimit) : m_error(errorTolerance), m_iterations(iterationLimit) {}

TIK::~TIK() = default;

bool TIK::SetBase(TVisibleCoord* frame)
{
    if (m_base || !frame)
        return false;
    m_base = frame;
    return true;
}

bool TIK::AddNode(TVisibleCoord* first, TVisibleCoord* second, bool join)
{
    (void)join;
    if (!m_base || m_effector || !first || !second)
        return false;
    m_nodes.push_back(first);
    m_nodes.push_back(second);
    return true;
}

bool TIK::SetEffector(TVisibleCoord* frame)
{
    if (!m_base || m_effector || !frame || HasCoord(frame))
        return false;
    m_effector = frame;
    return true;
}

bool TIK::SetTarget(TVisibleCoord* frame)
{
    if (!m_effector || !frame)
        return false;
    m_target = frame;
    return true;
}

bool TIK::HasCoord(const TVisibleCoord* frame) const
{
    if (!frame)
        return false;
    if (frame == m_base || frame == m_effector || frame == m_target)
        return true;
    for (const TVisibleCoord* n : m_nodes)
        if (n == frame)
            return true;
    return false;
}

double TIK::Solve(double time, int frame)
{
    (void)time;
    (void)frame;
    return 0.0;
}

bool TIK::ToFile(XmlNode node) const
{
    if (!node)
        return false;
    if (m_saved)
        CopyInto(m_saved, node);
    else
        node.AddAttribute("IK_TYPE", IntToCString(GetType()));
    return true;
}

TIKManager::TIKManager(double defaultError, int defaultIterations)
    : m_defaultError(defaultError), m_defaultIterations(defaultIterations)
{
}

TIKManager::~TIKManager() { Clear(); }

int TIKManager::AddIK(TIK* chain)
{
    if (!chain)
        return -1;
    m_chains.push_back(chain);
    const int position = static_cast<int>(m_chains.size()) - 1;
    chain->SetId(position);
    chain->SetErrorTolerance(m_defaultError);
    return position;
}

TIK* TIKManager::GetIK(int index) const
{
    return index >= 0 && index < GetCount() ? m_chains[index] : nullptr;
}

void TIKManager::RemoveByObject(const TVisibleObject* object)
{
    // A chain refers to frames only; with no solver there is no frame-to-owner link yet.
    (void)object;
}

void TIKManager::RemoveByCoord(const TVisibleCoord* frame)
{
    for (auto it = m_chains.begin(); it != m_chains.end(); ++it)
        if ((*it)->HasCoord(frame))
        {
            delete *it;
            m_chains.erase(it);
            return;
        }
}

void TIKManager::Clear()
{
    for (TIK* c : m_chains)
        delete c;
    m_chains.clear();
}

void TIKManager::Prepare()
{
    for (TIK* c : m_chains)
        c->Prepare();
    Solve(0.0, 0);
}

double TIKManager::Solve(double time, int frame)
{
    double sum = 0.0;
    int n = 0;
    for (TIK* c : m_chains)
        if (c->GetEffector() && c->GetTarget())
        {
            sum += c->Solve(time, frame);
            ++n;
        }
    return n ? sum / n : 0.0;
}

int TIKManager::GetHiddenCount() const
{
    int n = 0;
    for (const TIK* c : m_chains)
        if (!c->IsVisible())
            ++n;
    return n;
}

void TIKManager::ShowAll()
{
    for (TIK* c : m_chains)
        c->SetVisible(true);
}

void TIKManager::Draw(int renderMode, bool opaqueStage, const void* context, bool colour, bool shadow)
{
    (void)renderMode, (void)opaqueStage, (void)context, (void)colour, (void)shadow;
}

bool TIKManager::ToFile(XmlNode node) const
{
    if (!node)
        return false;
    XmlNode iks = node.AddChild("IKS");
    iks.AddAttribute("NUMBER", IntToCString(GetCount()));
    for (const TIK* c : m_chains)
        c->ToFile(iks.AddChild("IK"));
    return true;
}

bool TIKManager::FromFile(const XmlNode& node, TGeometryManager* geometries)
{
    (void)geometries;
    const XmlNode iks = node.GetChild("IKS");
    if (!iks)
        return false;
    Clear();
    const int n = iks.GetChildCount("IK");
    for (int i = 0; i < n; ++i)
    {
        const XmlNode element = iks.GetChild("IK", i);
        const int type = CStrToInt(element.GetAttribute("IK_TYPE", "0").c_str(), -1);
        TIK* chain = nullptr;
        if (type == IK_TYPE_CCD)
            chain = new TIKCCD(m_defaultError, m_defaultIterations);
        else if (type == IK_TYPE_JACOBIAN)
            chain = new TIKJacobian(m_defaultError, m_defaultIterations);
        if (!chain)
        {
            std::printf("Error loading IK %d\n", type);
            continue;
        }
        XmlNode saved = XmlNode::CreateRoot("IK");
        CopyInto(element, saved);
        chain->SetSavedNode(saved);
        AddIK(chain);
    }
    return true;
}
