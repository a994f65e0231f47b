// Inverse kinematics: TIK, a chain of kinematic geometries linked at coordinate
// frames (a base frame, nodes as pairs of frames on consecutive objects, an
// effector frame on the last object and a target frame to reach), its two solver
// kinds TIKCCD (cyclic coordinate descent) and TIKJacobian (joint tree and
// Jacobian methods), and TIKManager, the chain list that the world owns, resets,
// solves at every engine step, draws and saves with the model.
//
// Invariants:
// - Frames and objects are referenced, never owned: the world removes a chain
//   (TIKManager::RemoveByCoord / RemoveByObject) before it deletes a frame or an
//   object the chain uses.
// - The seven per-node lists always have the node count's length.
// - A lower limit of -2 pi or an upper limit of +2 pi (compared exactly) is no limit.
// - Every Jacobian solver of the process shares one work matrix and one work
//   vector, so solves are serialised by one process-wide lock (SolveLock).
//   Edits take no lock: the world stops the run before the GUI edits a chain.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include <wx/string.h>

#include "math/t_quaternion.h"
#include "math/t_vector3.h"
#include "platform/xml_node.h"

class TCoord;
class TGeometry;
class TGeometryManager;
class TVisibleCoord;
class TVisibleGeometry;
class IkJacobian;
class IkNode;
class IkTree;
class IkVector3;

// Methods of the world's start-chain command (0 CCD, 1 Jacobian).
enum
{
    IK_TYPE_CCD = 0,
    IK_TYPE_JACOBIAN = 1
};

// Chain kinds as TIK::GetType reports them.
enum
{
    IK_KIND_NONE = 0,
    IK_KIND_CCD = 1,
    IK_KIND_JACOBIAN = 2
};

class TIK
{
public:
    static constexpr double kNoLimit = 6.283185307179586;  // 2 pi
    static constexpr float kDefaultNodeSize = 0.05f;

    TIK(double maxError, int maxIteration);
    TIK(int id, double maxError, int maxIteration);
    TIK(const TIK&) = delete;
    TIK& operator=(const TIK&) = delete;

    // --- virtual interface, fixed slot order ---
    // Clears the chain; changes nothing on the objects.
    virtual ~TIK();
    virtual bool FromFile(const XmlNode& node, TGeometryManager* geometries);
    // False only for a null node.
    virtual bool ToFile(XmlNode node) const;
    // False when a base exists or the frame is null.
    virtual bool SetBase(TCoord* frame);
    // False when an effector exists, there is no node, the frame is null or it is
    // not on the object of the last node's second frame.
    virtual bool SetEffector(TCoord* frame);
    // Appends the node (first on the previous object, second on the next one),
    // marks both owners IK-driven and, with `join`, moves the second owner so that
    // the two frames coincide.
    virtual bool AddNode(TCoord* first, TCoord* second, bool join);
    // Needs base and effector, refuses a second target and the chain's own
    // frames; solves once at time 0, frame 0.
    virtual bool SetTarget(TCoord* frame);
    virtual bool IsOpen() const;
    virtual bool HasEffector() const;
    virtual int GetNodeCount() const;
    virtual int GetId() const;
    virtual void SetId(int id);
    virtual bool HasNode(const TCoord* a, const TCoord* b) const;
    virtual bool HasCoord(const TCoord* frame) const;
    virtual bool HasObject(const TGeometry* object) const;
    virtual bool CanAddNode(const TCoord* first, const TCoord* second) const;
    // Moves the second frame's owner so that the frames coincide (current poses).
    virtual void JoinNode(TCoord* first, TCoord* second);
    // As JoinNode, the gap measured between the display poses.
    virtual void JoinNodeDisplay(TCoord* first, TCoord* second);
    virtual int JoinNodesDisplay();
    // Gives every object of the nodes back to its own kind (formula, OSC, VRPN,
    // data file), the last one included.
    virtual int ReleaseObjects();
    virtual int JoinNodes();
    // Moves the whole chain so that the base frame lands on the point.
    virtual void ShiftChain(const double* point);
    virtual TCoord* GetBase() const;
    virtual TCoord* GetEffector() const;
    virtual TCoord* GetTarget() const;
    // The base only records time and frame; returns the error of the last solve.
    virtual double Solve(double time, int frame);
    virtual void Refresh();
    virtual wxString GetTypeName() const;
    virtual int GetType() const;
    virtual double GetNodeSize() const;
    // Ignores values not greater than 0.
    virtual void SetNodeSize(double size);
    // Draws only visible chains, in the opaque pass, with a context, outside
    // GL_SELECT: chains are never picked.
    virtual void Draw(int renderMode, bool opaquePass, const void* context, bool colour,
                      bool shadow);
    // Back to an empty chain; settings and display values stay.
    virtual void Clear();
    virtual bool HasLimits(int node) const;
    virtual bool HasDamping(int node) const;
    virtual void UpdateDisplayPoses();

    // --- other operations ---
    // Marks every object of the nodes IK-driven again (after another chain that
    // shared one was released).
    void MarkObjects();
    // Distinct objects in chain order: O0 .. On with the base, O1 .. On without.
    int GetObjects(std::vector<TGeometry*>& objects, bool withBase) const;
    // Owner of the node's second frame; null out of range.
    TGeometry* GetNodeObject(int node) const;
    bool IsActive() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    double GetMaxError() const { return m_max_error; }
    void SetMaxError(double e) { m_max_error = e; }
    int GetMaxIteration() const { return m_max_iteration; }
    void SetMaxIteration(int n) { m_max_iteration = n; }
    double GetCurrentError() const { return m_current_error; }
    double GetTime() const { return m_time; }
    int GetFrame() const { return m_frame; }
    const float* GetColor() const { return m_color; }
    void SetColor(float r, float g, float b, float a);
    // Per-node accessors: 0 <= node < GetNodeCount(), not checked.
    void GetMaxRotation(int node, double& rx, double& ry, double& rz) const;
    void SetMaxRotation(int node, double rx, double ry, double rz);
    void GetMinRotation(int node, double& rx, double& ry, double& rz) const;
    void SetMinRotation(int node, double rx, double ry, double rz);
    bool GetUseDamping(int node) const { return m_b_daming[node]; }
    void SetUseDamping(int node, bool on) { m_b_daming[node] = on; }
    double GetDampValue(int node) const { return m_r_daming[node]; }
    void SetDampValue(int node, double value) { m_r_daming[node] = value; }
    bool GetUseRestriction(int node) const { return m_restriction[node]; }
    void SetUseRestriction(int node, bool on) { m_restriction[node] = on; }
    TCoord* GetNodeFirst(int node) const { return c1[node]; }
    TCoord* GetNodeSecond(int node) const { return c2[node]; }

    // The same building operations for the drawn frames the world's commands
    // take (the frame each one shows; null stays null).
    bool SetBase(TVisibleCoord* frame);
    bool SetEffector(TVisibleCoord* frame);
    bool AddNode(TVisibleCoord* first, TVisibleCoord* second, bool join);
    bool SetTarget(TVisibleCoord* frame);
    bool HasCoord(const TVisibleCoord* frame) const;

    // Held around every solve of a Jacobian chain and around a pass of the list.
    static std::recursive_mutex& SolveLock();

    // --- the frames of a run ---
    // The chain at frame f is the solve for f's target from the state it held when f
    // was first solved, its seed (the state of frame f - 1 in a run). Puts that seed
    // back when one is kept, else keeps the current state as it: a frame solved again,
    // whatever was shown before, comes out as the run had it.
    void SeedFrame(int frame);
    void ClearSeeds();
    // The chain's objects record where the last solve placed them as frame `frame`.
    void RecordPlacedFrame(double time, int frame);

protected:
    // The state a solve starts from: the poses of the objects it turns. The Jacobian
    // chain adds the angles and clamps it keeps between solves.
    virtual void ReadSeed(std::vector<double>& state) const;
    virtual void WriteSeed(const double* state);

    // Frame world position from the owner's current pose; (0, 0, 0) without owner.
    static t_vector3 GlobalPosition(const TCoord* frame);
    static t_vector3 DisplayPosition(const TCoord* frame);

    std::vector<TCoord*> c1;
    std::vector<TCoord*> c2;
    TCoord* first_c = nullptr;
    TCoord* last_c = nullptr;
    TCoord* target_c = nullptr;
    double m_max_error = 0.0;
    double m_time = 0.0;
    int m_frame = 0;
    wxString m_type_name;
    int m_id = 0;
    int m_max_iteration = 0;
    int m_type = IK_KIND_NONE;
    std::vector<bool> m_restriction;
    std::vector<double> m_r_daming;
    std::vector<bool> m_b_daming;
    // Per node, the limits of its rotation about x, y and z (+-kNoLimit: none).
    std::vector<std::array<double, 3>> m_maxRotation, m_minRotation;
    bool m_dyna = false;
    bool m_visible = true;
    bool m_active = true;
    float m_color[4] = {0.0f, 1.0f, 0.0f, 0.5f};
    float m_node_size = kDefaultNodeSize;
    double m_current_error = 0.0;

private:
    void Init(double maxError, int maxIteration);
    void JoinAt(TCoord* first, TCoord* second, const t_vector3& gap);

    // Seeds frame after frame, m_seedSize values each; m_seedKept marks the frames held.
    std::vector<double> m_seeds;
    std::vector<char> m_seedKept;
    size_t m_seedSize = 0;
    std::vector<double> m_seedScratch;
};

// Cyclic coordinate descent: walks the joints from the last to the first, turning
// everything downstream of a joint as one piece so that the effector points at
// the target, capped by the node's damping value and clamped by its Euler limits.
// Writes the geometries' current poses; display poses follow once at the end.
class TIKCCD : public TIK
{
public:
    // A joint is left as it is when its turn would move the effector by less than
    // this share of the tolerance: a fixed angle would stall the solve short of a
    // tolerance finer than that angle's reach.
    static constexpr double kSkipShareOfTolerance = 0.01;

    TIKCCD(double maxError, int maxIteration);
    TIKCCD(int id, double maxError, int maxIteration);
    ~TIKCCD() override;
    bool FromFile(const XmlNode& node, TGeometryManager* geometries) override;
    bool ToFile(XmlNode node) const override;
    double Solve(double time, int frame) override;
    // Turns node k's second object (for -1: the base object about the base frame)
    // and every later one by r, each about its own joint.
    void RotateJoint(const t_quaternion& r, int k);
};

// Jacobian chain: when the target is set, the frames' positions become a fixed
// joint tree (Y, X, Z at the base, Y, X at every node's second frame, the
// effector at the effector frame); each solve iterates the update method on it,
// keeping the angles between solves, then places every segment object centred
// between its two joints with its Z axis along the segment.
class TIKJacobian : public TIK
{
public:
    enum
    {
        kTranspose = 1,
        kInverse = 2,
        kDampedLeastSquares = 3,
        kSelectivelyDamped = 4
    };
    // Halvings tried on a step that does not bring the effector closer.
    static constexpr int kStepHalvings = 12;

    TIKJacobian(double maxError, int maxIteration);
    TIKJacobian(int id, double maxError, int maxIteration);
    ~TIKJacobian() override;
    bool FromFile(const XmlNode& node, TGeometryManager* geometries) override;
    bool ToFile(XmlNode node) const override;
    bool SetTarget(TCoord* frame) override;
    int JoinNodes() override;
    double Solve(double time, int frame) override;
    using TIK::SetTarget;

    int GetMethod() const { return m_update_mode; }
    // Accepts 1 to 4 only.
    void SetMethod(int method);
    bool GetUseTarget() const { return m_use_target; }
    void SetUseTarget(bool on) { m_use_target = on; }
    // False, changing nothing, without base, effector, target, node or target point.
    bool BuildTree();
    // Angles 0, positions recomputed, solver reset.
    void ResetTree();
    void DeleteTree();
    void ApplyToSegments();
    void PlaceSegment(const IkNode* from, const IkNode* to, TGeometry* object);
    bool HasTree() const { return m_tree != nullptr; }
    // Tree nodes in creation order (for inspection).
    int GetTreeNodeCount() const { return static_cast<int>(m_nodes.size()); }
    const IkNode* GetTreeNode(int index) const;

protected:
    void ReadSeed(std::vector<double>& state) const override;
    void WriteSeed(const double* state) override;

private:
    std::unique_ptr<IkTree> m_tree;
    std::unique_ptr<IkJacobian> m_jacobian;
    std::vector<std::unique_ptr<IkNode>> m_nodes;
    std::vector<IkNode*> m_segment_joints;
    int m_update_mode = kTranspose;
    std::unique_ptr<IkVector3> m_target_point;
    bool m_use_target = false;
    std::vector<TGeometry*> m_segments;
};

// The chain list of one world; owns its chains.
class TIKManager
{
public:
    TIKManager(double defaultError, int defaultIterations);
    TIKManager(const TIKManager&) = delete;
    TIKManager& operator=(const TIKManager&) = delete;
    virtual ~TIKManager();

    int GetCount() const { return static_cast<int>(m_list.size()); }
    // Null out of range.
    TIK* GetIK(int index) const;
    TIK* GetLastIK() const { return m_list.empty() ? nullptr : m_list.back(); }
    TIK* FindById(int id) const;
    // Takes ownership, gives the chain an id no other chain has (its position while
    // none was removed) and the default tolerance; returns the position, -1 for null.
    int AddIK(TIK* chain);
    // One more than the largest id in the list, 0 for an empty list.
    int NextId() const;
    // ReleaseObjects, then deletes the chain; nothing out of range.
    void RemoveAt(int index);
    void Remove(TIK* chain);
    // Remove the first chain that uses the object / contains the frame; true when
    // one was removed. One chain per call.
    bool RemoveByObject(const TGeometry* object);
    bool RemoveByCoord(const TCoord* frame);
    bool RemoveByObject(const TVisibleGeometry* geometry);
    bool RemoveByCoord(const TVisibleCoord* frame);
    // Every chain that uses the object / contains the frame, as deletions need
    // before the object or frame goes away; returns how many were removed.
    int RemoveAllByObject(const TGeometry* object);
    int RemoveAllByCoord(const TCoord* frame);
    // Solves every chain with an effector and a target; the mean error, 0 for none.
    double Solve(double time, int frame);
    // JoinAllNodes, then Solve at time 0, frame 0.
    double Prepare();
    void JoinAllNodes();
    void Draw(int renderMode, bool opaquePass, const void* context, bool colour, bool shadow);
    int GetHiddenCount() const;
    int ShowAll();
    int HideAll();
    int RefreshAll();
    void Clear();
    // IKS with NUMBER and one IK per chain under the parent; false for a null parent.
    bool ToFile(XmlNode parent) const;
    // False when there is no IKS child; chains that fail to read are dropped.
    bool FromFile(const XmlNode& parent, TGeometryManager* geometries);

    double GetDefaultError() const { return m_default_error; }
    int GetDefaultIterations() const { return m_default_iter; }

private:
    int m_default_iter;
    double m_default_error;
    std::vector<TIK*> m_list;
};
