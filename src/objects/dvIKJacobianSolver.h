// IkJacobian: joint-angle increments that move the effectors of an IkTree
// towards their targets, by one of four update methods over the Jacobian of the
// effector positions with respect to the joint angles: 1 transpose,
// 2 pseudo-inverse, 3 damped least squares, 4 selectively damped least squares
// (0 makes no step).
//
// One solve, as the chain code drives it: write the targets, pick the Jacobian,
// then repeat ComputeJacobian, one Step*, ApplyStep while more is wanted, and
// finish with UpdateClamps.
//
// Invariants and contracts:
// - Built over a complete tree (every node inserted) that outlives it; all
//   storage is sized once here, so a solve allocates nothing.
// - Target k serves effector k; targets are not owned and are read at each
//   ComputeJacobian. An effector without a target counts as on its target.
// - NOT thread-safe, and every solver shares the kit's work matrix and work
//   vector (IkMatrixMN::Solve, IkMatrixMN::Svd): all solves of the process must
//   run one at a time. The solver takes no lock; its owner serialises.
#pragma once

#include <vector>

#include "objects/dvIKMatrixMN.h"
#include "objects/dvIKMath.h"

class IkTree;

class IkJacobian
{
public:
    // Update method numbers as the chain code stores them.
    enum Method
    {
        kNone = 0,
        kTranspose = 1,
        kPseudoInverse = 2,
        kDampedLeastSquares = 3,
        kSelectivelyDamped = 4
    };

    static constexpr double kZeroTolerance = 1e-10;
    static constexpr double kMaxAngleTranspose = 0.5235987755982988;  // pi/6
    // Of the largest |w|. The direction that straightens a nearly straight chain has
    // a singular value in proportion to its bend: at 1 % a chain reaching for a
    // target out of range stayed bent by up to 0.03 rad.
    static constexpr double kPseudoInverseThreshold = 0.001;
    static constexpr double kMaxAnglePseudoInverse = 0.08726646259971647;  // 5 degrees
    static constexpr double kDefaultDamping = 1.1;
    static constexpr double kMaxAngleDls = 0.7853981633974483;  // pi/4
    static constexpr double kMaxAngleSdls = 0.7853981633974483;  // per direction and total
    static constexpr double kBaseClampDistance = 0.4;

    explicit IkJacobian(IkTree* tree);
    IkJacobian(const IkJacobian&) = delete;
    IkJacobian& operator=(const IkJacobian&) = delete;
    ~IkJacobian() = default;

    // A null pointer is ignored.
    void AddTarget(IkVector3* target);
    int IndexOfTarget(const IkVector3* target) const;
    void RemoveTarget(const IkVector3* target);
    int GetTargetCount() const { return static_cast<int>(targets.size()); }

    // Damping back to 1.1, clamp distances to +infinity.
    void Reset();
    void UseEndEffectorJacobian() { activeJacobian = &endEffectorJacobian; }
    void UseTargetJacobian() { activeJacobian = &targetJacobian; }
    bool UsesTargetJacobian() const { return activeJacobian == &targetJacobian; }

    // Error vector and both Jacobians from the tree's current positions and
    // axes and the current target positions.
    void ComputeJacobian();

    // Each step leaves its result in the joint step and changes no angle.
    void ZeroStep() { jointStep.SetZero(); }
    void StepTranspose();
    void StepPseudoInverse();
    void StepDampedLeastSquares();
    void StepSelectivelyDamped();
    // Damped least squares through the decomposition (no method number).
    void StepDampedLeastSquaresSvd();
    // Runs the step of a method number (0 or unknown: ZeroStep).
    void Step(int method);
    // Clamps each effector's error triple to its clamp distance into clampedError.
    void ClampTargetSteps();

    // Adds each joint's step to its angle, then recomputes the tree. A step with
    // a non-finite entry (from non-finite targets) is not applied, so the angles
    // stay finite and the next solve can recover.
    void ApplyStep();
    // Multiplies the step computed last (to apply a part of it, or to undo one).
    void ScaleStep(double factor) { jointStep.Scale(factor); }
    // An effector that moved away from its target during the last step gets a
    // larger clamp distance for the next solve, one that got closer 0.4.
    void UpdateClamps();

    // Fills the per-effector distances to the targets; returns their sum.
    double GetErrorSum();
    // Weighted comparison of two solvers' error distances (lower is better).
    static void CompareErrorRatios(const IkJacobian& a, const IkJacobian& b, double& scoreA,
                                   double& scoreB);
    // Effectors where a is better, b is better, both equal.
    static void CountErrorWins(const IkJacobian& a, const IkJacobian& b, int& winsA, int& winsB,
                               int& ties);

    int GetEffectorCount() const { return effectorCount; }
    int GetJointCount() const { return jointCount; }
    double GetDamping() const { return damping; }
    const IkMatrixMN& GetActiveJacobian() const { return *activeJacobian; }
    const IkMatrixMN& GetEndEffectorJacobian() const { return endEffectorJacobian; }
    const IkMatrixMN& GetTargetJacobian() const { return targetJacobian; }
    const IkVectorN& GetErrorVector() const { return errorVector; }
    const IkVectorN& GetJointStep() const { return jointStep; }
    const IkVectorN& GetSingularValues() const { return singularValues; }
    const IkVectorN& GetClampDistances() const { return clampDistances; }
    // The clamp of an effector as a solve left it (to start another solve where that one did).
    void SetClampDistance(int effector, double distance) { clampDistances[effector] = distance; }
    const IkVectorN& GetErrorDistances() const { return errorDistances; }

private:
    // Scales the joint step by f when its largest entry exceeds `limit` (hard cap).
    void CapStep(double limit);
    const IkVector3* TargetOf(int effector) const;

    double zeroTolerance = kZeroTolerance;
    IkTree* tree;
    int effectorCount;
    int jointCount;
    int rowCount;
    int columnCount;
    IkMatrixMN endEffectorJacobian;
    IkMatrixMN targetJacobian;
    IkMatrixMN blockNorms;
    IkMatrixMN leftSingularVectors;
    IkVectorN singularValues;
    IkMatrixMN rightSingularVectors;
    IkVectorN errorVector;
    IkVectorN clampedError;
    IkVectorN clampDistances;
    IkVectorN jointStep;
    IkVectorN directionStep;
    IkVectorN errorDistances;
    double damping = kDefaultDamping;
    double dampingSquared = kDefaultDamping * kDefaultDamping;
    IkMatrixMN* activeJacobian = nullptr;
    std::vector<IkVector3*> targets;
};
