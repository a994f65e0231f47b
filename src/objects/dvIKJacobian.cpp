#include "math/math_constants.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvIK.h"
#include "objects/dvIKJacobianSolver.h"
#include "objects/dvIKTree.h"
#include "objects/dvNodeIO.h"

namespace
{
IkVector3 ToIk(const t_vector3& p) { return IkVector3(p[0], p[1], p[2]); }
}

TIKJacobian::TIKJacobian(double maxError, int maxIteration) : TIK(maxError, maxIteration)
{
    m_type_name = "IK_JACOBIAN";
    m_type = IK_KIND_JACOBIAN;
}

TIKJacobian::TIKJacobian(int id, double maxError, int maxIteration) : TIK(id, maxError, maxIteration)
{
    m_type_name = "IK_JACOBIAN";
    m_type = IK_KIND_JACOBIAN;
}

TIKJacobian::~TIKJacobian() { DeleteTree(); }

void TIKJacobian::SetMethod(int method)
{
    if (method >= kTranspose && method <= kSelectivelyDamped)
        m_update_mode = method;
}

const IkNode* TIKJacobian::GetTreeNode(int index) const
{
    return index >= 0 && index < GetTreeNodeCount() ? m_nodes[index].get() : nullptr;
}

bool TIKJacobian::ToFile(XmlNode node) const
{
    if (!TIK::ToFile(node))
        return false;
    WriteIntAttr(node, "IK_UPDATE_MODE", m_update_mode);
    WriteBoolAttr(node, "IK_JACOBIAN_TARGET", m_use_target);
    return true;
}

bool TIKJacobian::FromFile(const XmlNode& node, TGeometryManager* geometries)
{
    if (!node || !geometries)
        return false;
    // A tree left from an earlier reading would place that chain's objects.
    DeleteTree();
    if (!TIK::FromFile(node, geometries))
        return false;
    // Stored unchanged: a method outside 1 to 4 makes no step.
    m_update_mode = ReadIntAttr(node, "IK_UPDATE_MODE", kTranspose);
    m_use_target = ReadBoolAttr(node, "IK_JACOBIAN_TARGET", m_use_target);
    return true;
}

bool TIKJacobian::SetTarget(TCoord* frame)
{
    if (!TIK::SetTarget(frame))
        return false;
    if (!m_target_point)
        m_target_point = std::make_unique<IkVector3>(ToIk(GlobalPosition(target_c)));
    BuildTree();
    return true;
}

int TIKJacobian::JoinNodes()
{
    const int n = TIK::JoinNodes();
    ResetTree();
    return n;
}

bool TIKJacobian::BuildTree()
{
    if (!first_c || !last_c || !target_c || c1.empty() || !m_target_point)
        return false;
    DeleteTree();
    ClearSeeds();
    m_tree = std::make_unique<IkTree>();

    IkNode* previous = nullptr;
    auto add = [this, &previous](const TCoord* at, const IkVector3& axis, int purpose) {
        m_nodes.push_back(std::make_unique<IkNode>(ToIk(GlobalPosition(at)), axis, m_node_size,
                                                   purpose, -kPi, kPi, 0.0));
        IkNode* node = m_nodes.back().get();
        if (previous)
            m_tree->InsertChild(previous, node);
        else
            m_tree->InsertRoot(node);
        previous = node;
        return node;
    };
    add(first_c, IkVector3::UnitY, IkNode::kJoint);
    add(first_c, IkVector3::UnitX, IkNode::kJoint);
    add(first_c, IkVector3::UnitZ, IkNode::kJoint);
    for (const TCoord* second : c2)
    {
        m_segment_joints.push_back(add(second, IkVector3::UnitY, IkNode::kJoint));
        add(second, IkVector3::UnitX, IkNode::kJoint);
    }
    add(last_c, IkVector3::Zero, IkNode::kEffector);

    m_jacobian = std::make_unique<IkJacobian>(m_tree.get());
    m_jacobian->AddTarget(m_target_point.get());
    GetObjects(m_segments, false);
    ResetTree();
    return true;
}

// Its solve places every object from the tree, so the tree is the whole state.
void TIKJacobian::ReadSeed(std::vector<double>& state) const
{
    state.clear();
    if (!m_jacobian)
        return;
    for (const auto& node : m_nodes)
        state.push_back(node->GetAngle());
    const IkVectorN& clamps = m_jacobian->GetClampDistances();
    for (int i = 0; i < m_jacobian->GetEffectorCount(); ++i)
        state.push_back(clamps[i]);
}

void TIKJacobian::WriteSeed(const double* state)
{
    if (!m_jacobian)
        return;
    for (const auto& node : m_nodes)
    {
        node->ZeroAngle();
        node->AddToAngle(*state++);
    }
    m_tree->Compute();
    for (int i = 0; i < m_jacobian->GetEffectorCount(); ++i)
        m_jacobian->SetClampDistance(i, *state++);
}

void TIKJacobian::ResetTree()
{
    if (m_tree)
    {
        m_tree->Init();
        m_tree->Compute();
    }
    if (m_jacobian)
        m_jacobian->Reset();
}

void TIKJacobian::DeleteTree()
{
    // The solver refers to the tree, the tree to the node records.
    m_jacobian.reset();
    m_tree.reset();
    m_nodes.clear();
    m_segment_joints.clear();
    m_segments.clear();
}

double TIKJacobian::Solve(double time, int frame)
{
    m_current_error = 0.0;
    if (!m_active)
        return 0.0;
    if (m_jacobian)
    {
        if (!m_target_point || !target_c)
            return 0.0;
        std::lock_guard<std::recursive_mutex> lock(SolveLock());
        const t_vector3 target = GlobalPosition(target_c);
        *m_target_point = ToIk(target);
        if (m_use_target)
            m_jacobian->UseTargetJacobian();
        else
            m_jacobian->UseEndEffectorJacobian();
        const IkNode* effector = m_nodes.back().get();
        auto error = [&] { return (effector->GetGlobalPosition() - *m_target_point).Norm(); };
        int iteration = 0;
        do
        {
            const double before = error();
            m_jacobian->ComputeJacobian();
            m_jacobian->Step(m_update_mode);
            m_jacobian->ApplyStep();
            m_current_error = error();
            if (m_current_error < before)
                continue;
            // The linear model aims the effector along the whole error, so for a target
            // far out of reach a step overshoots the line to it and the solves swing
            // about that line for ever: halve the step until it brings the effector closer.
            double net = 1.0;   // share of the step applied so far
            double last = 1.0;  // share the step vector holds now
            auto applyShare = [&](double share) {
                m_jacobian->ScaleStep(share / last);
                m_jacobian->ApplyStep();
                last = share;
                net += share;
                m_current_error = error();
            };
            for (int h = 0; h < kStepHalvings && m_current_error >= before; ++h)
                applyShare(-net / 2);
            if (m_current_error >= before)
            {
                // No part of the step helps: the chain is as close as it gets.
                applyShare(-net);
                break;
            }
        } while (++iteration < m_max_iteration && m_current_error > m_max_error);
        m_jacobian->UpdateClamps();
        ApplyToSegments();
    }
    TIK::Solve(time, frame);
    return m_current_error;
}

void TIKJacobian::ApplyToSegments()
{
    if (m_segment_joints.empty())
        return;
    // A chain that comes back to an object lists it once, so there may be fewer
    // segment objects than joints.
    const size_t n = m_segment_joints.size();
    for (size_t k = 0; k + 1 < n && k < m_segments.size(); ++k)
        PlaceSegment(m_segment_joints[k], m_segment_joints[k + 1], m_segments[k]);
    if (!m_segments.empty())
        PlaceSegment(m_segment_joints.back(), m_nodes.back().get(), m_segments.back());
    UpdateDisplayPoses();
}

void TIKJacobian::PlaceSegment(const IkNode* from, const IkNode* to, TGeometry* object)
{
    if (!from || !to || !object)
        return;
    const IkVector3& p = from->GetGlobalPosition();
    const IkVector3& q = to->GetGlobalPosition();
    const IkVector3 d = q - p;
    object->SetPosition((p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2);
    t_quaternion orientation;
    orientation.SetFromDirection(d.x, d.y, d.z);
    object->SetQuaternionValue(orientation);
}
