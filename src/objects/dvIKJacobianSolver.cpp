/*
 * Computes joint-angle changes that bring the effectors of a tree closer to their targets.
 * ComputeJacobian reads the tree into an error vector and two matrices, a step method turns the
 * error and the active matrix into jointStep, and ApplyStep adds that to the angles and recomputes
 * the tree. The methods communicate through member buffers, so order matters: a step uses whatever
 * ComputeJacobian wrote last, and UpdateClamps compares that same error with the moved tree.
 */
#include "objects/dvIKJacobianSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "objects/dvIKTree.h"

namespace
{
// Calls f(node, i) for each effector i of the tree below `effectors` that has a target
// among the `targets` first ones.
template <class F> void ForEachTargetedEffector(IkTree* tree, int effectors, int targets, F f)
{
    for (IkNode* n = tree->GetRoot(); n; n = tree->NextNode(n))
    {
        if (!n->IsEffector())
            continue;
        const int i = n->GetEffectorNumber();
        // These bounds keep i valid for targets and for the per-effector vectors the callbacks
        // index.
        if (i >= 0 && i < effectors && i < targets)
            f(n, i);
    }
}
} // namespace

// The initialisers rely on the declaration order, which puts effectorCount and jointCount before
// the two sizes derived from them. One effector and seven joints give 3 x 7 Jacobians and min(3,
// 7) = 3 singular values.
IkJacobian::IkJacobian(IkTree* jointTree)
    : tree(jointTree),
      effectorCount(jointTree->GetEffectorCount()),
      jointCount(jointTree->GetJointCount()),
      rowCount(3 * effectorCount),
      columnCount(jointCount)
{
    endEffectorJacobian.SetSize(rowCount, columnCount);
    targetJacobian.SetSize(rowCount, columnCount);
    blockNorms.SetSize(effectorCount, columnCount);
    leftSingularVectors.SetSize(rowCount, rowCount);
    singularValues.SetLength(std::min(rowCount, columnCount));
    rightSingularVectors.SetSize(columnCount, columnCount);
    errorVector.SetLength(rowCount);
    clampedError.SetLength(rowCount);
    clampDistances.SetLength(effectorCount);
    jointStep.SetLength(columnCount);
    directionStep.SetLength(columnCount);
    errorDistances.SetLength(effectorCount);

    // These zeros last: ComputeJacobian writes only the columns of an effector's ancestors, so the
    // entries of other joints stay as set here.
    endEffectorJacobian.SetZero();
    targetJacobian.SetZero();
    blockNorms.SetZero();
    errorVector.SetZero();
    clampedError.SetZero();
    jointStep.SetZero();
    directionStep.SetZero();
    errorDistances.SetZero();
    activeJacobian = &endEffectorJacobian;
    Reset();
}

void IkJacobian::AddTarget(IkVector3* target)
{
    if (target)
        targets.push_back(target);
}

int IkJacobian::IndexOfTarget(const IkVector3* target) const
{
    const auto it = std::find(targets.begin(), targets.end(), target);
    return it == targets.end() ? -1 : static_cast<int>(it - targets.begin());
}

// Targets pair with effectors by position, so an erase moves the later ones down: once target 0 is
// gone, effector 0 follows the former target 1.
void IkJacobian::RemoveTarget(const IkVector3* target)
{
    if (!target)
        return;
    const auto it = std::find(targets.begin(), targets.end(), target);
    if (it != targets.end())
        targets.erase(it);
}

void IkJacobian::Reset()
{
    damping = kDefaultDamping;
    dampingSquared = damping * damping;
    clampDistances.Fill(std::numeric_limits<double>::infinity());
}

const IkVector3* IkJacobian::TargetOf(int effector) const
{
    return effector < static_cast<int>(targets.size()) ? targets[effector] : nullptr;
}

void IkJacobian::ComputeJacobian()
{
    for (IkNode* n = tree->GetRoot(); n; n = tree->NextNode(n))
    {
        if (!n->IsEffector())
            continue;
        const int i = n->GetEffectorNumber();
        if (i >= effectorCount)
            continue;
        const IkVector3& s = n->GetGlobalPosition();
        const IkVector3* target = TargetOf(i);
        // Without a target t equals s, which makes the error triple zero.
        const IkVector3 t = target ? *target : s;
        errorVector.SetTriple(i, t - s);
        for (IkNode* m = tree->ParentOf(n); m; m = tree->ParentOf(m))
        {
            const int j = m->GetJointNumber();
            if (j < 0 || j >= columnCount)
                continue;
            if (m->IsFrozen())
            {
                // Zeros must be written, not just skipped: the matrices are not cleared between
                // calls, and an entry from before the joint was frozen would still produce a step.
                endEffectorJacobian.SetTriple(i, j, IkVector3::Zero);
                targetJacobian.SetTriple(i, j, IkVector3::Zero);
                continue;
            }
            const IkVector3& sm = m->GetGlobalPosition();
            const IkVector3& wm = m->GetGlobalAxis();
            // Equals wm x (s - sm), the effector's velocity per radian of this joint. A joint at
            // the origin turning about z and an effector at (1, 0, 0) give (0, 1, 0).
            endEffectorJacobian.SetTriple(i, j, Cross(sm - s, wm));
            targetJacobian.SetTriple(i, j, Cross(sm - t, wm));
        }
    }
}

// Scaling the whole vector keeps the proportions between the joints. With a limit of 0.5 and a
// largest entry of 2, all entries shrink to a quarter.
void IkJacobian::CapStep(double limit)
{
    const double m = jointStep.MaxAbs();
    if (m > limit)
        jointStep.Scale(limit / m);
}

// Follows the gradient J^T e with the length p / q, which minimises the remaining linearised
// error. clampedError is borrowed to hold J J^T e.
void IkJacobian::StepTranspose()
{
    const IkMatrixMN& J = *activeJacobian;
    J.MultiplyTransposedVector(errorVector, jointStep);
    J.MultiplyVector(jointStep, clampedError);
    const double q = clampedError.NormSq();
    const double p = errorVector.Dot(clampedError);
    // q is a squared length, so 1e-10 means a predicted movement of 1e-5. A zero gradient also
    // leaves here, so neither division below meets a zero.
    if (std::fabs(q) < zeroTolerance)
        return;
    const double m = jointStep.MaxAbs();
    jointStep.Scale(std::min(p / q, kMaxAngleTranspose / m));
}

void IkJacobian::StepPseudoInverse()
{
    activeJacobian->Svd(leftSingularVectors, singularValues, rightSingularVectors);
    const double threshold = kPseudoInverseThreshold * singularValues.MaxAbs();
    jointStep.SetZero();
    for (int i = 0; i < singularValues.GetLength(); ++i)
    {
        const double wi = singularValues[i];
        // Dividing by a tiny singular value would blow up the step, so such directions are
        // dropped. The test includes equality, so an all-zero Jacobian, whose threshold is 0,
        // gives a zero step.
        if (std::fabs(wi) <= threshold)
            continue;
        const double alpha = leftSingularVectors.ColumnDot(i, errorVector);
        jointStep.AddScaled(rightSingularVectors.ColumnPointer(i), alpha / wi);
    }
    CapStep(kMaxAnglePseudoInverse);
}

// Here leftSingularVectors only holds the square system and clampedError its solution y; no
// decomposition is made.
void IkJacobian::StepDampedLeastSquares()
{
    const IkMatrixMN& J = *activeJacobian;
    // (J J^T + lambda^2 I) y = e, then the step J^T y. The matrix is positive
    // definite, so the elimination never meets a zero pivot.
    IkMatrixMN::MultiplyByTransposed(J, J, leftSingularVectors);
    leftSingularVectors.AddToDiagonal(dampingSquared);
    leftSingularVectors.Solve(errorVector, clampedError);
    J.MultiplyTransposedVector(clampedError, jointStep);
    CapStep(kMaxAngleDls);
}

void IkJacobian::StepDampedLeastSquaresSvd()
{
    activeJacobian->Svd(leftSingularVectors, singularValues, rightSingularVectors);
    jointStep.SetZero();
    for (int i = 0; i < singularValues.GetLength(); ++i)
    {
        const double wi = singularValues[i];
        const double alpha = leftSingularVectors.ColumnDot(i, errorVector);
        // The factor w / (w^2 + lambda^2) replaces 1 / w and fades to zero with w, so no direction
        // needs skipping. With lambda 1.1, w = 1.1 gives 0.45 instead of 0.91, while w = 11 gives
        // 0.090 against 0.091.
        jointStep.AddScaled(rightSingularVectors.ColumnPointer(i),
                            alpha * wi / (wi * wi + dampingSquared));
    }
    CapStep(kMaxAngleDls);
}

void IkJacobian::ClampTargetSteps()
{
    for (int e = 0; e < effectorCount; ++e)
    {
        IkVector3 d = errorVector.GetTriple(e);
        const double c = clampDistances[e];
        const double lenSq = d.NormSq();
        // An infinite distance lets any finite error through, and a zero error is never divided.
        // With c = 0.4 an error of length 2 is scaled by 0.2.
        if (lenSq > c * c)
            d *= c / std::sqrt(lenSq);
        clampedError.SetTriple(e, d);
    }
}

void IkJacobian::StepSelectivelyDamped()
{
    const IkMatrixMN& J = *activeJacobian;
    J.Svd(leftSingularVectors, singularValues, rightSingularVectors);
    jointStep.SetZero();

    for (int j = 0; j < columnCount; ++j)
        for (int e = 0; e < effectorCount; ++e)
            blockNorms(e, j) = J.GetTriple(e, j).Norm();

    ClampTargetSteps();

    for (int i = 0; i < singularValues.GetLength(); ++i)
    {
        const double wi = singularValues[i];
        if (std::fabs(wi) <= zeroTolerance)
            continue;
        const double alpha = leftSingularVectors.ColumnDot(i, clampedError);

        // N: how far the effectors move along this direction per unit of it;
        // M: how far they can move at most given the joint changes it needs.
        double N = 0.0;
        for (int e = 0; e < effectorCount; ++e)
            N += leftSingularVectors.GetTriple(e, i).Norm();
        double sumJoints = 0.0;
        const double* v = rightSingularVectors.ColumnPointer(i);
        for (int j = 0; j < columnCount; ++j)
        {
            double sumEffectors = 0.0;
            for (int e = 0; e < effectorCount; ++e)
                sumEffectors += blockNorms(e, j);
            sumJoints += std::fabs(v[j]) * sumEffectors;
        }
        const double M = std::fabs(1.0 / wi) * sumJoints;

        double gamma = kMaxAngleSdls;
        // Directions that need much joint motion for little effector gain get a smaller allowance:
        // N = 1 and M = 4 leave a quarter of pi/4.
        if (M > N)
            gamma *= N / M;

        directionStep.SetScaled(v, alpha / wi);
        const double mi = directionStep.MaxAbs();
        // Holds this direction's largest change below gamma: with gamma 0.4 and mi 1.2 the factor
        // is 0.25 and the change 0.3.
        jointStep.AddScaled(directionStep, gamma / (gamma + mi));
    }

    // Soft scale: keeps the largest change below pi/4 without reaching it.
    const double m = jointStep.MaxAbs();
    if (m > kMaxAngleSdls)
        jointStep.Scale(kMaxAngleSdls / (kMaxAngleSdls + m));
}

void IkJacobian::Step(int method)
{
    switch (method)
    {
    case kTranspose:
        StepTranspose();
        break;
    case kPseudoInverse:
        StepPseudoInverse();
        break;
    case kDampedLeastSquares:
        StepDampedLeastSquares();
        break;
    case kSelectivelyDamped:
        StepSelectivelyDamped();
        break;
    default:
        ZeroStep();
        break;
    }
}

void IkJacobian::ApplyStep()
{
    // All entries are checked before any angle changes, so a step is applied whole or not at all.
    for (int j = 0; j < columnCount; ++j)
        if (!std::isfinite(jointStep[j]))
            return;
    for (IkNode* n = tree->GetRoot(); n; n = tree->NextNode(n))
    {
        const int j = n->GetJointNumber();
        if (n->IsJoint() && j >= 0 && j < columnCount)
            n->AddToAngle(jointStep[j]);
    }
    // Until this call the global positions belong to the old angles; UpdateClamps, GetErrorSum and
    // the next ComputeJacobian read them.
    tree->Compute();
}

void IkJacobian::UpdateClamps()
{
    ForEachTargetedEffector(tree, effectorCount, GetTargetCount(), [this](IkNode* n, int i) {
        const double now = (*targets[i] - n->GetGlobalPosition()).Norm();
        // This is still the error from before the step, so the method belongs after ApplyStep and
        // before the next ComputeJacobian. Growth from 1.0 to 1.1 gives a clamp of 0.5.
        const double before = errorVector.GetTriple(i).Norm();
        const double grew = now - before;
        clampDistances[i] = grew > 0.0 ? kBaseClampDistance + grew : kBaseClampDistance;
    });
}

double IkJacobian::GetErrorSum()
{
    double sum = 0.0;
    ForEachTargetedEffector(tree, effectorCount, GetTargetCount(), [&](IkNode* n, int i) {
        errorDistances[i] = (*targets[i] - n->GetGlobalPosition()).Norm();
        sum += errorDistances[i];
    });
    return sum;
}

// Reads distances stored by GetErrorSum, which both solvers must have run. The closer one earns
// the ratio, the other 1: distances 1 and 4 add 0.25 and 1. Two zeros add nothing, which avoids 0
// / 0.
void IkJacobian::CompareErrorRatios(const IkJacobian& a, const IkJacobian& b, double& scoreA,
                                    double& scoreB)
{
    scoreA = 0.0;
    scoreB = 0.0;
    const int n = std::min(a.effectorCount, b.effectorCount);
    for (int k = 0; k < n; ++k)
    {
        const double x = a.errorDistances[k];
        const double y = b.errorDistances[k];
        if (x < y)
        {
            scoreA += x / y;
            scoreB += 1.0;
        }
        else if (x != 0.0)
        {
            scoreA += 1.0;
            scoreB += y / x;
        }
    }
}

void IkJacobian::CountErrorWins(const IkJacobian& a, const IkJacobian& b, int& winsA, int& winsB,
                                int& ties)
{
    winsA = winsB = ties = 0;
    const int n = std::min(a.effectorCount, b.effectorCount);
    for (int k = 0; k < n; ++k)
    {
        const double x = a.errorDistances[k];
        const double y = b.errorDistances[k];
        if (y > x)
            ++winsA;
        else if (x > y)
            ++winsB;
        else
            ++ties;
    }
}
