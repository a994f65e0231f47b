// t_ode_tree_solver: steps one island of ODE bodies whose joints form a tree
// (no loop, no contact; a kinematic body ends it as the world does) of rows
// without bounds: balls, and hinges with no motor
// and inside their stops. It solves the same equations as ODE's world step
// (velocities, ERP, CFM, gravity, gyroscopic torque, damping, the angular speed
// bound), by eliminating the tree from its leaves: time and memory grow with the
// island's size, where the world step factors a dense matrix of all its rows (a
// chain of 3000 links would take minutes a step) and the quick step leaves long
// chains open by centimetres.
#pragma once

#include <ode/ode.h>

#include <unordered_map>
#include <vector>

class t_ode_tree_solver
{
public:
    // A hinge's axis in the frame of each of its two sides (the world's for a side
    // without a body), as set when it was made: ODE keeps the second one to itself.
    struct HingeAxes
    {
        double axis[2][3];
    };
    using HingeAxisMap = std::unordered_map<dJointID, HingeAxes>;

    // The rows the solver gives the joint this step; 0 when it cannot solve it
    // (a contact, a motor, a stop reached, another kind).
    static int Rows(dJointID joint);
    // A body the solver can move: enabled, dynamic, on the infinitesimal rotation.
    static bool CanMove(dBodyID body);
    // The axes of a hinge as its bodies stand now.
    static HingeAxes AxesOf(dJointID hinge);

    // One step of h seconds of the island: its bodies are connected by the joints
    // (each of Rows() > 0) and joints plus bodies form a tree; a joint's side on a
    // body outside the island (kinematic) moves at that body's velocity from where it
    // stands, so it runs before ODE's step moves such bodies. Writes the bodies' new
    // state, clears their accumulators and fills every joint's feedback with the
    // impulse it applied (over h).
    void Step(dWorldID world, const std::vector<dBodyID>& bodies, const std::vector<dJointID>& joints, double h,
              const HingeAxisMap& hingeAxes);

private:
    struct Node
    {
        int dim = 0;
        int parent = -1;
        double D[36];     // diagonal block, then its inverse
        double E[36];     // block to the parent: dim x parent's dim
        double b[6];
        double x[6];
        double q[6] = {};  // a body's velocity offset from its own rows
        int own = 0;       // a body's own rows: those of its joints to what does not move
    };
    struct JointRows
    {
        int rows = 0;
        int body[2] = {-1, -1};  // island index of each side's body
        double J[2][6][6];       // per side: row k, linear then angular
    };
    // The room for `rows` own rows in m_own.
    static int OwnSize(int rows);
    // Joins a body's own rows to its inverted block: D^-1 becomes the projected
    // D^-1 - K A^-1 K^T (K = D^-1 J^T, A = J K + cfm/h) and q = K A^-1 c.
    void JoinOwnRows(Node& n, double* block);
    // The impulses of a body's own joints, y = A^-1 (K^T r - c), for its right side r.
    void SolveOwnRows(int body, const double* rhs);

    std::vector<Node> m_nodes;
    std::vector<JointRows> m_rows;
    std::vector<int> m_first;       // body i's joints: m_bodyJoints[m_first[i] .. m_first[i + 1])
    std::vector<int> m_bodyJoints;
    std::vector<int> m_ownFirst;    // body i's own joints: m_ownJoints[m_ownFirst[i] .. m_ownFirst[i + 1])
    std::vector<int> m_ownJoints;
    std::vector<int> m_ownAt;       // body i's own rows in m_own, from m_ownAt[i]
    std::vector<double> m_own;
    std::vector<double> m_work;
    std::vector<int> m_order;
};
