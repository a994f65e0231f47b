/*
 * Links caller-owned nodes into a tree and derives world poses from joint angles. Each insert
 * stores the node's offset from its parent and numbers it, so a parent must be in place before its
 * children. Angles change on the nodes alone; Compute then refreshes s and w, which stay stale
 * until it runs. The tree walks all step through NextNode.
 */
#include "objects/dvIKTree.h"

#include <iostream>

IkNode::IkNode(const IkVector3& attachAt, const IkVector3& axisDir, double size, int purposeCode,
               double minA, double maxA, double restA)
    : nodeSize(size),
      purpose(purposeCode),
      attach(attachAt),
      axis(axisDir),
      minAngle(minA),
      maxAngle(maxA),
      restAngle(restA)
{
}

void IkNode::UpdateGlobalPosition()
{
    // Works from the node outwards, reading each ancestor's r, angle and axis but never its s.
    // With r (1,0,0) and a root parent at (0,1,0) turned half a turn about z, s becomes (-1,0,0),
    // then (-1,1,0).
    s = r;
    for (const IkNode* a = realparent; a; a = a->realparent)
    {
        s.Rotate(a->angle, a->axis);
        s += a->r;
    }
}

void IkNode::UpdateGlobalAxis()
{
    w = axis;
    for (const IkNode* a = realparent; a; a = a->realparent)
        w.Rotate(a->angle, a->axis);
}

void IkNode::Print() const
{
    std::ostream& os = std::cout;
    os << "Attach : (" << attach << ")\n";
    os << "r : (" << r << ")\n";
    os << "s : (" << s << ")\n";
    os << "w : (" << w << ")\n";
    if (realparent)
        os << "realparent : " << realparent->jointNumber << "\n";
}

void IkTree::Number(IkNode* node)
{
    // Joints and effectors count separately from 0; the kind that does not apply keeps -1.
    node->jointNumber = -1;
    node->effectorNumber = -1;
    if (node->purpose == IkNode::kJoint)
        node->jointNumber = jointCount++;
    else if (node->purpose == IkNode::kEffector)
        node->effectorNumber = effectorCount++;
    ++nodeCount;
}

void IkTree::InsertRoot(IkNode* node)
{
    root = node;
    node->r = node->attach;
    Number(node);
}

void IkTree::InsertChild(IkNode* parent, IkNode* child)
{
    parent->firstChild = child;
    child->realparent = parent;
    child->r = child->attach - parent->attach;
    Number(child);
}

void IkTree::InsertSibling(IkNode* sibling, IkNode* node)
{
    sibling->nextSibling = node;
    // The parent must be set first, since the offset on the next line is taken from it.
    node->realparent = sibling->realparent;
    node->r = node->attach - node->realparent->attach;
    Number(node);
}

IkNode* IkTree::NextNode(const IkNode* node) const
{
    if (!node)
        return nullptr;
    if (node->firstChild)
        return node->firstChild;
    // The climb starts at the node itself, so its own sibling comes before an ancestor's. After
    // the last leaf it passes the root and ends in null.
    for (const IkNode* n = node; n; n = n->realparent)
        if (n->nextSibling)
            return n->nextSibling;
    return nullptr;
}

// The walks below are iterative so that a long chain cannot exhaust the stack;
// they visit the nodes in the same pre-order as NextNode.
void IkTree::Compute()
{
    for (IkNode* n = root; n; n = NextNode(n))
    {
        n->UpdateGlobalPosition();
        n->UpdateGlobalAxis();
    }
}

void IkTree::Init()
{
    for (IkNode* n = root; n; n = NextNode(n))
        n->ZeroAngle();
}

void IkTree::UnfreezeAll()
{
    for (IkNode* n = root; n; n = NextNode(n))
        n->Unfreeze();
}

IkNode* IkTree::FindJoint(int number) const
{
    for (IkNode* n = root; n; n = NextNode(n))
        if (n->IsJoint() && n->jointNumber == number)
            return n;
    return nullptr;
}

IkNode* IkTree::FindEffector(int number) const
{
    for (IkNode* n = root; n; n = NextNode(n))
        if (n->IsEffector() && n->effectorNumber == number)
            return n;
    return nullptr;
}

void IkTree::Print() const
{
    for (const IkNode* n = root; n; n = NextNode(n))
        n->Print();
    std::cout << "\n";
}
