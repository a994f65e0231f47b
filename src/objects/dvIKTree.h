// Joint tree of the Jacobian IK solver: IkNode records, each a revolute joint
// (axis and angle) or an effector (a point steered towards a target), linked by
// IkTree, which numbers joints and effectors in insertion order and computes
// every node's world position and axis from the joint angles.
//
// Invariants:
// - The tree does not own its nodes; the builder creates, inserts and later
//   deletes them, and keeps them alive while the tree lives.
// - Built once, root first and parents before children; every ancestor of an
//   effector is a joint (the solver uses ancestors' joint numbers as columns).
// - `s` and `w` reflect the angles as of the last IkTree::Compute.
// - Angles are neither limited to [minAngle, maxAngle] nor pulled to restAngle.
#pragma once

#include "objects/dvIKMath.h"

class IkNode
{
public:
    enum Purpose
    {
        kJoint = 0,
        kEffector = 1
    };

    IkNode(const IkVector3& attach, const IkVector3& axis, double nodeSize, int purpose,
           double minAngle, double maxAngle, double restAngle);

    bool IsJoint() const { return purpose == kJoint; }
    bool IsEffector() const { return purpose == kEffector; }
    bool IsFrozen() const { return frozen; }
    void Freeze() { frozen = true; }
    void Unfreeze() { frozen = false; }

    const IkVector3& GetGlobalPosition() const { return s; }
    const IkVector3& GetGlobalAxis() const { return w; }
    const IkVector3& GetAttach() const { return attach; }
    const IkVector3& GetRelativePosition() const { return r; }
    const IkVector3& GetAxis() const { return axis; }
    double GetAngle() const { return angle; }
    double GetMinAngle() const { return minAngle; }
    double GetMaxAngle() const { return maxAngle; }
    double GetRestAngle() const { return restAngle; }
    double GetNodeSize() const { return nodeSize; }
    int GetPurpose() const { return purpose; }
    int GetJointNumber() const { return jointNumber; }
    int GetEffectorNumber() const { return effectorNumber; }
    IkNode* GetParent() const { return realparent; }

    // angle += delta; returns the new angle.
    double AddToAngle(double delta) { return angle += delta; }
    void ZeroAngle() { angle = 0.0; }

    // s = R_root( ... R_parent(r) + r_parent ... ) + r_root, each R a turn about
    // the ancestor's zero-angle axis: a joint's own angle does not move it.
    void UpdateGlobalPosition();
    // w = the axis turned by every ancestor's rotation.
    void UpdateGlobalAxis();

    // Debug listing on standard output.
    void Print() const;

private:
    friend class IkTree;

    bool frozen = false;
    int jointNumber = -1;
    int effectorNumber = -1;
    double nodeSize;
    int purpose;
    IkVector3 attach;
    IkVector3 r;
    IkVector3 axis;
    double angle = 0.0;
    double minAngle;
    double maxAngle;
    double restAngle;
    IkVector3 s;
    IkVector3 w;
    IkNode* firstChild = nullptr;
    IkNode* nextSibling = nullptr;
    IkNode* realparent = nullptr;
};

class IkTree
{
public:
    IkTree() = default;
    IkTree(const IkTree&) = delete;
    IkTree& operator=(const IkTree&) = delete;

    void InsertRoot(IkNode* node);
    // Makes child the parent's first child (replacing an earlier one).
    void InsertChild(IkNode* parent, IkNode* child);
    // Makes node the next sibling of `sibling`, which must not be the root.
    void InsertSibling(IkNode* sibling, IkNode* node);

    IkNode* GetRoot() const { return root; }
    // Successor in pre-order (node, first child's subtree, next sibling's
    // subtree); null after the last node.
    IkNode* NextNode(const IkNode* node) const;
    IkNode* ParentOf(const IkNode* node) const { return node->realparent; }

    int GetNodeCount() const { return nodeCount; }
    int GetEffectorCount() const { return effectorCount; }
    int GetJointCount() const { return jointCount; }

    // World positions and axes of every node for the current angles.
    void Compute();
    // Every angle 0 (positions stay until the next Compute).
    void Init();
    void UnfreezeAll();
    IkNode* FindJoint(int number) const;
    IkNode* FindEffector(int number) const;
    // `s` of an existing effector.
    const IkVector3& EffectorPosition(int number) const { return FindEffector(number)->s; }

    void Print() const;

private:
    void Number(IkNode* node);

    IkNode* root = nullptr;
    int nodeCount = 0;
    int effectorCount = 0;
    int jointCount = 0;
};
