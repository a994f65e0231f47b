// t_ode_tree_solver: the world step's equations for a tree of joints, solved in
// linear time.
//
// With y the joints' impulses (negated), the step solves
//     M v' + J^T y = M v + h f        (bodies)
//     J v' - (cfm/h) y = c            (joint rows, c = erp/h times the error)
// as ODE's world step does. Bodies and joints are the nodes of a tree whose edges
// are the blocks of J; eliminating each node into its parent, from the leaves
// up, creates no new blocks.
#include "engine/dvOdeTreeSolver.h"
#include "engine/ode_rotation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Inverts the n x n row-major matrix a in place (Gauss-Jordan, partial pivoting);
// inv is room for n x n values.
void Invert(double* a, int n, double* inv)
{
    for (int i = 0; i < n * n; ++i)
        inv[i] = 0.0;
    for (int i = 0; i < n; ++i)
        inv[i * n + i] = 1.0;
    for (int col = 0; col < n; ++col)
    {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(a[r * n + col]) > std::fabs(a[pivot * n + col]))
                pivot = r;
        if (pivot != col)
            for (int k = 0; k < n; ++k)
            {
                std::swap(a[col * n + k], a[pivot * n + k]);
                std::swap(inv[col * n + k], inv[pivot * n + k]);
            }
        const double d = a[col * n + col];
        // A singular block (a joint made redundant without any CFM) gives no impulse.
        const double s = d != 0.0 ? 1.0 / d : 0.0;
        for (int k = 0; k < n; ++k)
        {
            a[col * n + k] *= s;
            inv[col * n + k] *= s;
        }
        for (int r = 0; r < n; ++r)
        {
            if (r == col)
                continue;
            const double f = a[r * n + col];
            if (f == 0.0)
                continue;
            for (int k = 0; k < n; ++k)
            {
                a[r * n + k] -= f * a[col * n + k];
                inv[r * n + k] -= f * inv[col * n + k];
            }
        }
    }
    std::memcpy(a, inv, sizeof(double) * n * n);
}

void Invert6(double* a, int n)
{
    double inv[36];
    Invert(a, n, inv);
}

void Cross(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The two bodies and world anchors of a ball or hinge, side 0 carrying a body
// whenever one does (ODE's own order).
struct Sides
{
    dBodyID body[2];
    dVector3 anchor[2];
    bool swapped;
};

Sides SidesOf(dJointID j)
{
    Sides s{};
    s.body[0] = dJointGetBody(j, 0);
    s.body[1] = dJointGetBody(j, 1);
    if (dJointGetType(j) == dJointTypeHinge)
    {
        dJointGetHingeAnchor(j, s.anchor[0]);
        dJointGetHingeAnchor2(j, s.anchor[1]);
    }
    else
    {
        dJointGetBallAnchor(j, s.anchor[0]);
        dJointGetBallAnchor2(j, s.anchor[1]);
    }
    s.swapped = !s.body[0] && s.body[1];
    if (s.swapped)
    {
        std::swap(s.body[0], s.body[1]);
        for (int k = 0; k < 3; ++k)
            std::swap(s.anchor[0][k], s.anchor[1][k]);
    }
    return s;
}

} // namespace

int t_ode_tree_solver::Rows(dJointID joint)
{
    if (!dJointIsEnabled(joint))
        return 0;
    switch (dJointGetType(joint))
    {
    case dJointTypeBall: return 3;
    case dJointTypeHinge:
    {
        // A motor or a reached stop adds a bounded row: that is the world step's LCP.
        if (dJointGetHingeParam(joint, dParamFMax) > 0.0)
            return 0;
        const double lo = dJointGetHingeParam(joint, dParamLoStop);
        const double hi = dJointGetHingeParam(joint, dParamHiStop);
        if (lo <= hi && (lo > -dInfinity || hi < dInfinity))
        {
            const double angle = dJointGetHingeAngle(joint);
            if (!(angle > lo && angle < hi))
                return 0;
        }
        return 5;
    }
    default: return 0;
    }
}

bool t_ode_tree_solver::CanMove(dBodyID body)
{
    return body && dBodyIsEnabled(body) && !dBodyIsKinematic(body) && !dBodyGetFiniteRotationMode(body);
}

t_ode_tree_solver::HingeAxes t_ode_tree_solver::AxesOf(dJointID hinge)
{
    HingeAxes axes{};
    dVector3 a;
    dJointGetHingeAxis(hinge, a);
    for (int side = 0; side < 2; ++side)
    {
        const double world[3] = {a[0], a[1], a[2]};
        dBodyID b = dJointGetBody(hinge, side);
        if (b)
            OdeRotateBack(dBodyGetRotation(b), world, axes.axis[side]);
        else
            std::copy(world, world + 3, axes.axis[side]);
    }
    return axes;
}

void t_ode_tree_solver::Step(dWorldID world, const std::vector<dBodyID>& bodies,
                             const std::vector<dJointID>& joints, double h, const HingeAxisMap& hingeAxes)
{
    const int nb = static_cast<int>(bodies.size());
    const int nj = static_cast<int>(joints.size());
    if (nb == 0 || !(h > 0.0))
        return;
    std::unordered_map<dBodyID, int> index;
    index.reserve(nb);
    for (int i = 0; i < nb; ++i)
        index[bodies[i]] = i;
    m_nodes.assign(nb + nj, Node());
    m_rows.assign(nj, JointRows());
    dVector3 gravity;
    dWorldGetGravity(world, gravity);

    // Bodies: M, and M v + h f with gravity and the gyroscopic torque in f.
    for (int i = 0; i < nb; ++i)
    {
        dBodyID b = bodies[i];
        Node& n = m_nodes[i];
        n.dim = 6;
        dMass m;
        dBodyGetMass(b, &m);
        const dReal* R = dBodyGetRotation(b);
        // World inertia R I R^T.
        double I[9];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
            {
                double s = 0.0;
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l)
                        s += R[4 * r + k] * m.I[4 * k + l] * R[4 * c + l];
                I[3 * r + c] = s;
            }
        std::fill(n.D, n.D + 36, 0.0);
        for (int k = 0; k < 3; ++k)
            n.D[7 * k] = m.mass;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                n.D[6 * (3 + r) + 3 + c] = I[3 * r + c];
        const dReal* v = dBodyGetLinearVel(b);
        const dReal* w = dBodyGetAngularVel(b);
        const dReal* f = dBodyGetForce(b);
        const dReal* t = dBodyGetTorque(b);
        const bool falls = dBodyGetGravityMode(b) != 0;
        double torque[3] = {t[0], t[1], t[2]};
        const double wv[3] = {w[0], w[1], w[2]};
        double Iw[3];
        for (int r = 0; r < 3; ++r)
            Iw[r] = I[3 * r] * wv[0] + I[3 * r + 1] * wv[1] + I[3 * r + 2] * wv[2];
        if (dBodyGetGyroscopicMode(b))
        {
            double gyro[3];
            Cross(wv, Iw, gyro);
            for (int k = 0; k < 3; ++k)
                torque[k] -= gyro[k];
        }
        for (int k = 0; k < 3; ++k)
        {
            n.b[k] = m.mass * v[k] + h * (f[k] + (falls ? m.mass * gravity[k] : 0.0));
            n.b[3 + k] = Iw[k] + h * torque[k];
        }
    }

    // Joints: their rows, -cfm/h on the diagonal and c on the right.
    const double worldErp = dWorldGetERP(world);
    const double worldCfm = dWorldGetCFM(world);
    for (int j = 0; j < nj; ++j)
    {
        dJointID joint = joints[j];
        JointRows& jr = m_rows[j];
        Node& n = m_nodes[nb + j];
        const Sides s = SidesOf(joint);
        const bool hinge = dJointGetType(joint) == dJointTypeHinge;
        const double erp = hinge ? worldErp : dJointGetBallParam(joint, dParamERP);
        const double cfm = hinge ? worldCfm : dJointGetBallParam(joint, dParamCFM);
        const double k = erp / h;
        jr.rows = hinge ? 5 : 3;
        n.dim = jr.rows;
        std::memset(jr.J, 0, sizeof jr.J);
        double offset[2][3] = {};
        for (int side = 0; side < 2; ++side)
        {
            if (!s.body[side])
                continue;
            const auto found = index.find(s.body[side]);
            jr.body[side] = found != index.end() ? found->second : -1;
            const dReal* p = dBodyGetPosition(s.body[side]);
            for (int a = 0; a < 3; ++a)
                offset[side][a] = s.anchor[side][a] - p[a];
        }
        // The anchors move together: v0 + w0 x o0 - v1 - w1 x o1 = erp/h (anchor1 - anchor0).
        for (int r = 0; r < 3; ++r)
        {
            double e[3] = {0.0, 0.0, 0.0};
            e[r] = 1.0;
            double oe[3];
            Cross(offset[0], e, oe);
            jr.J[0][r][r] = 1.0;
            for (int a = 0; a < 3; ++a)
                jr.J[0][r][3 + a] = oe[a];
            Cross(offset[1], e, oe);
            jr.J[1][r][r] = -1.0;
            for (int a = 0; a < 3; ++a)
                jr.J[1][r][3 + a] = -oe[a];
            n.b[r] = k * (s.anchor[1][r] - s.anchor[0][r]);
        }
        if (hinge)
        {
            // The turn across the axis is the same for both: p.(w0 - w1) = erp/h (ax0 x ax1).p.
            const auto found = hingeAxes.find(joint);
            const HingeAxes axes = found != hingeAxes.end() ? found->second : AxesOf(joint);
            double ax[2][3];
            for (int side = 0; side < 2; ++side)
            {
                const int from = s.swapped ? 1 - side : side;
                if (s.body[side])
                    OdeRotate(dBodyGetRotation(s.body[side]), axes.axis[from], ax[side]);
                else
                    std::copy(axes.axis[from], axes.axis[from] + 3, ax[side]);
            }
            const double length = std::sqrt(Dot(ax[0], ax[0]));
            if (length > 0.0)
                for (int a = 0; a < 3; ++a)
                    ax[0][a] /= length;
            dVector3 a0 = {ax[0][0], ax[0][1], ax[0][2], 0.0};
            dVector3 p, q;
            dPlaneSpace(a0, p, q);
            double turn[3];
            Cross(ax[0], ax[1], turn);
            const double pq[2][3] = {{p[0], p[1], p[2]}, {q[0], q[1], q[2]}};
            for (int r = 0; r < 2; ++r)
            {
                for (int a = 0; a < 3; ++a)
                {
                    jr.J[0][3 + r][3 + a] = pq[r][a];
                    jr.J[1][3 + r][3 + a] = -pq[r][a];
                }
                n.b[3 + r] = k * Dot(turn, pq[r]);
            }
        }
        // A side on a body that does not move (kinematic) is the world moving at its
        // velocity: J_k v_k goes to the right.
        for (int side = 0; side < 2; ++side)
        {
            if (!s.body[side] || jr.body[side] >= 0)
                continue;
            const dReal* v = dBodyGetLinearVel(s.body[side]);
            const dReal* w = dBodyGetAngularVel(s.body[side]);
            const double vk[6] = {v[0], v[1], v[2], w[0], w[1], w[2]};
            for (int r = 0; r < jr.rows; ++r)
                for (int c = 0; c < 6; ++c)
                    n.b[r] -= jr.J[side][r][c] * vk[c];
        }
        std::fill(n.D, n.D + 36, 0.0);
        for (int r = 0; r < jr.rows; ++r)
            n.D[r * jr.rows + r] = -cfm / h;
    }

    // A joint between two of the island's bodies is a node of the tree. A joint with
    // only one of them (on the world or on a body that does not move) is not: as a
    // leaf its block would be -cfm/h alone, and its impulse the residual of its
    // body's velocity over that (a rounding error times h/cfm). Its rows join its
    // body's block instead and are solved with it, as the world step solves them.
    m_first.assign(nb + 1, 0);
    m_ownFirst.assign(nb + 1, 0);
    auto inTree = [&](int j) { return m_rows[j].body[0] >= 0 && m_rows[j].body[1] >= 0; };
    for (int j = 0; j < nj; ++j)
        for (int side = 0; side < 2; ++side)
            if (m_rows[j].body[side] >= 0)
                ++(inTree(j) ? m_first : m_ownFirst)[m_rows[j].body[side] + 1];
    for (int i = 0; i < nb; ++i)
    {
        m_first[i + 1] += m_first[i];
        m_ownFirst[i + 1] += m_ownFirst[i];
    }
    m_bodyJoints.resize(m_first[nb]);
    m_ownJoints.resize(m_ownFirst[nb]);
    {
        std::vector<int> fill(m_first.begin(), m_first.end() - 1);
        std::vector<int> fillOwn(m_ownFirst.begin(), m_ownFirst.end() - 1);
        for (int j = 0; j < nj; ++j)
            for (int side = 0; side < 2; ++side)
            {
                const int body = m_rows[j].body[side];
                if (body < 0)
                    continue;
                if (inTree(j))
                    m_bodyJoints[fill[body]++] = nb + j;
                else
                    m_ownJoints[fillOwn[body]++] = j;
            }
    }
    auto forEachNeighbour = [&](int node, auto&& visit) {
        if (node < nb)
        {
            for (int k = m_first[node]; k < m_first[node + 1]; ++k)
                visit(m_bodyJoints[k]);
            return;
        }
        for (int side = 0; side < 2; ++side)
            if (m_rows[node - nb].body[side] >= 0)
                visit(m_rows[node - nb].body[side]);
    };

    // Order from the first body: parents before children.
    m_order.clear();
    m_order.reserve(nb + nj);
    std::vector<int> open{0};
    std::vector<char> seen(nb + nj, 0);
    seen[0] = 1;
    while (!open.empty())
    {
        const int node = open.back();
        open.pop_back();
        m_order.push_back(node);
        forEachNeighbour(node, [&](int next) {
            if (!seen[next])
            {
                seen[next] = 1;
                m_nodes[next].parent = node;
                open.push_back(next);
            }
        });
    }
    // Bodies the walk did not reach root trees of their own (none, when the caller's
    // walk made the island).
    for (int i = 0; i < nb + nj; ++i)
        if (!seen[i] && (i < nb || inTree(i - nb)))
        {
            m_nodes[i].parent = -1;
            m_order.push_back(i);
        }

    // Each body's own rows (of its joints to what does not move), in one array:
    // J (m x 6), c and cfm/h, then room for K = D^-1 J^T (6 x m) and A^-1 (m x m).
    m_ownAt.assign(nb + 1, 0);
    for (int i = 0; i < nb; ++i)
    {
        int m = 0;
        for (int k = m_ownFirst[i]; k < m_ownFirst[i + 1]; ++k)
            m += m_rows[m_ownJoints[k]].rows;
        m_nodes[i].own = m;
        m_ownAt[i + 1] = m_ownAt[i] + OwnSize(m);
    }
    m_own.assign(m_ownAt[nb], 0.0);
    for (int i = 0; i < nb; ++i)
    {
        const int m = m_nodes[i].own;
        double* J = &m_own[m_ownAt[i]];
        double* c = J + 6 * m;
        double* cfm = c + m;
        int row = 0;
        for (int k = m_ownFirst[i]; k < m_ownFirst[i + 1]; ++k)
        {
            const int j = m_ownJoints[k];
            const JointRows& jr = m_rows[j];
            const Node& jn = m_nodes[nb + j];
            const int side = jr.body[0] == i ? 0 : 1;
            for (int r = 0; r < jr.rows; ++r, ++row)
            {
                std::copy(jr.J[side][r], jr.J[side][r] + 6, J + 6 * row);
                c[row] = jn.b[r];
                cfm[row] = -jn.D[r * jr.rows + r];
            }
        }
    }

    // The block between a node and its parent: J for a joint under a body, J^T for a body under a joint.
    auto fillEdge = [&](int node) {
        Node& n = m_nodes[node];
        const int parent = n.parent;
        const int pd = m_nodes[parent].dim;
        if (node >= nb)
        {
            const JointRows& jr = m_rows[node - nb];
            const int side = jr.body[0] == parent ? 0 : 1;
            for (int r = 0; r < n.dim; ++r)
                for (int c = 0; c < pd; ++c)
                    n.E[r * pd + c] = jr.J[side][r][c];
        }
        else
        {
            const JointRows& jr = m_rows[parent - nb];
            const int side = jr.body[0] == node ? 0 : 1;
            for (int r = 0; r < n.dim; ++r)
                for (int c = 0; c < pd; ++c)
                    n.E[r * pd + c] = jr.J[side][c][r];
        }
    };

    // Leaves up: D_p -= E^T D^-1 E, b_p -= E^T (D^-1 b + q). A body's own rows make
    // its D^-1 the projected P and give it the offset q (JoinOwnRows).
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it)
    {
        Node& n = m_nodes[*it];
        Invert6(n.D, n.dim);
        if (*it < nb && n.own > 0)
            JoinOwnRows(n, &m_own[m_ownAt[*it]]);
        if (n.parent < 0)
            continue;
        fillEdge(*it);
        Node& p = m_nodes[n.parent];
        const int d = n.dim;
        const int pd = p.dim;
        double T[36];  // D^-1 E: d x pd
        for (int r = 0; r < d; ++r)
            for (int c = 0; c < pd; ++c)
            {
                double s = 0.0;
                for (int k = 0; k < d; ++k)
                    s += n.D[r * d + k] * n.E[k * pd + c];
                T[r * pd + c] = s;
            }
        for (int r = 0; r < pd; ++r)
        {
            for (int c = 0; c < pd; ++c)
            {
                double s = 0.0;
                for (int k = 0; k < d; ++k)
                    s += n.E[k * pd + r] * T[k * pd + c];
                p.D[r * pd + c] -= s;
            }
            double s = 0.0;
            for (int k = 0; k < d; ++k)
                s += T[k * pd + r] * n.b[k] + n.E[k * pd + r] * n.q[k];
            p.b[r] -= s;
        }
    }
    // Root down: x = D^-1 (b - E x_parent) + q; a body's own joints then take
    // y = A^-1 (K^T r - c) for that right side r.
    for (int node : m_order)
    {
        Node& n = m_nodes[node];
        double rhs[6];
        for (int r = 0; r < n.dim; ++r)
            rhs[r] = n.b[r];
        if (n.parent >= 0)
        {
            const Node& p = m_nodes[n.parent];
            for (int r = 0; r < n.dim; ++r)
                for (int c = 0; c < p.dim; ++c)
                    rhs[r] -= n.E[r * p.dim + c] * p.x[c];
        }
        for (int r = 0; r < n.dim; ++r)
        {
            double s = n.q[r];
            for (int k = 0; k < n.dim; ++k)
                s += n.D[r * n.dim + k] * rhs[k];
            n.x[r] = s;
        }
        if (node < nb && n.own > 0)
            SolveOwnRows(node, rhs);
    }
    // A joint that touches no body of the island carries nothing.
    for (int j = 0; j < nj; ++j)
        if (m_rows[j].body[0] < 0 && m_rows[j].body[1] < 0)
            std::fill(m_nodes[nb + j].x, m_nodes[nb + j].x + 6, 0.0);

    // Joint forces (lambda = -y/h) into the feedback, per side as ODE orders them.
    for (int j = 0; j < nj; ++j)
    {
        dJointFeedback* fb = dJointGetFeedback(joints[j]);
        if (!fb)
            continue;
        const JointRows& jr = m_rows[j];
        const Node& n = m_nodes[nb + j];
        // The second side's force when it has a body, moving or not.
        const bool s2 = SidesOf(joints[j]).body[1] != nullptr;
        double out[2][6] = {};
        for (int side = 0; side < 2; ++side)
            for (int c = 0; c < 6; ++c)
                for (int r = 0; r < jr.rows; ++r)
                    out[side][c] -= jr.J[side][r][c] * n.x[r] / h;
        for (int a = 0; a < 3; ++a)
        {
            fb->f1[a] = out[0][a];
            fb->t1[a] = out[0][3 + a];
            fb->f2[a] = s2 ? out[1][a] : 0.0;
            fb->t2[a] = s2 ? out[1][3 + a] : 0.0;
        }
    }

    // New velocities, then the move, then damping (ODE's order).
    for (int i = 0; i < nb; ++i)
    {
        dBodyID b = bodies[i];
        const double* x = m_nodes[i].x;
        double v[3] = {x[0], x[1], x[2]};
        double w[3] = {x[3], x[4], x[5]};
        const double most = dBodyGetMaxAngularSpeed(b);
        const double speed2 = Dot(w, w);
        if (most < dInfinity && speed2 > most * most)
        {
            const double scale = most / std::sqrt(speed2);
            for (double& c : w)
                c *= scale;
        }
        const dReal* p = dBodyGetPosition(b);
        dBodySetPosition(b, p[0] + h * v[0], p[1] + h * v[1], p[2] + h * v[2]);
        const dReal* q = dBodyGetQuaternion(b);
        dQuaternion next = {q[0], q[1], q[2], q[3]};
        dVector3 wv = {w[0], w[1], w[2], 0.0};
        dQuaternion dq;
        dDQfromW(dq, wv, next);
        double norm = 0.0;
        for (int k = 0; k < 4; ++k)
        {
            next[k] += h * dq[k];
            norm += next[k] * next[k];
        }
        norm = std::sqrt(norm);
        for (int k = 0; k < 4; ++k)
            next[k] /= norm;
        dBodySetQuaternion(b, next);
        const double linearDamping = dBodyGetLinearDamping(b);
        const double linearThreshold = dBodyGetLinearDampingThreshold(b);
        if (linearDamping != 0.0 && Dot(v, v) > linearThreshold * linearThreshold)
            for (double& c : v)
                c *= 1.0 - linearDamping;
        const double angularDamping = dBodyGetAngularDamping(b);
        const double angularThreshold = dBodyGetAngularDampingThreshold(b);
        if (angularDamping != 0.0 && Dot(w, w) > angularThreshold * angularThreshold)
            for (double& c : w)
                c *= 1.0 - angularDamping;
        dBodySetLinearVel(b, v[0], v[1], v[2]);
        dBodySetAngularVel(b, w[0], w[1], w[2]);
        dBodySetForce(b, 0.0, 0.0, 0.0);
        dBodySetTorque(b, 0.0, 0.0, 0.0);
    }
}

int t_ode_tree_solver::OwnSize(int rows)
{
    return 14 * rows + rows * rows;
}

void t_ode_tree_solver::JoinOwnRows(Node& n, double* block)
{
    const int m = n.own;
    const double* J = block;
    const double* c = J + 6 * m;
    const double* cfm = c + m;
    double* K = block + 8 * m;
    double* A = K + 6 * m;
    for (int a = 0; a < 6; ++a)
        for (int row = 0; row < m; ++row)
        {
            double s = 0.0;
            for (int k = 0; k < 6; ++k)
                s += n.D[a * 6 + k] * J[row * 6 + k];
            K[a * m + row] = s;
        }
    for (int r = 0; r < m; ++r)
        for (int col = 0; col < m; ++col)
        {
            double s = r == col ? cfm[r] : 0.0;
            for (int k = 0; k < 6; ++k)
                s += J[r * 6 + k] * K[k * m + col];
            A[r * m + col] = s;
        }
    m_work.resize(static_cast<size_t>(std::max(m * m, 6 * m)));
    Invert(A, m, m_work.data());
    double* KA = m_work.data();  // K A^-1: 6 x m
    for (int a = 0; a < 6; ++a)
        for (int col = 0; col < m; ++col)
        {
            double s = 0.0;
            for (int k = 0; k < m; ++k)
                s += K[a * m + k] * A[k * m + col];
            KA[a * m + col] = s;
        }
    for (int a = 0; a < 6; ++a)
    {
        for (int b = 0; b < 6; ++b)
        {
            double s = 0.0;
            for (int k = 0; k < m; ++k)
                s += KA[a * m + k] * K[b * m + k];
            n.D[a * 6 + b] -= s;
        }
        double s = 0.0;
        for (int k = 0; k < m; ++k)
            s += KA[a * m + k] * c[k];
        n.q[a] = s;
    }
}

void t_ode_tree_solver::SolveOwnRows(int body, const double* rhs)
{
    const Node& n = m_nodes[body];
    const int m = n.own;
    const double* block = &m_own[m_ownAt[body]];
    const double* c = block + 6 * m;
    const double* K = block + 8 * m;
    const double* A = K + 6 * m;
    m_work.resize(static_cast<size_t>(std::max(m * m, 6 * m)));
    double* z = m_work.data();  // K^T r - c
    for (int r = 0; r < m; ++r)
    {
        double s = -c[r];
        for (int k = 0; k < 6; ++k)
            s += K[k * m + r] * rhs[k];
        z[r] = s;
    }
    const int nb = static_cast<int>(m_ownFirst.size()) - 1;
    int row = 0;
    for (int k = m_ownFirst[body]; k < m_ownFirst[body + 1]; ++k)
    {
        const int j = m_ownJoints[k];
        Node& jn = m_nodes[nb + j];
        for (int r = 0; r < m_rows[j].rows; ++r, ++row)
        {
            double s = 0.0;
            for (int col = 0; col < m; ++col)
                s += A[row * m + col] * z[col];
            jn.x[r] = s;
        }
    }
}
