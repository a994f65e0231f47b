// Inverse kinematics: the chains TIK (base frame, nodes, effector, target) with
// their two solver kinds TIKCCD and TIKJacobian, and the list TIKManager that the
// world owns, resets, solves each step and saves with the model.
//
// This is the list's contract as the world and the main window use it. The
// solvers and the chain's own model-file keys come with the inverse-kinematics
// subsystem; until then Solve moves nothing, and the chains read from a file are
// kept as their elements and written back unchanged, so a model keeps its chains.
#pragma once

#include <vector>

#include "platform/xml_node.h"

class TVisibleCoord;
class TVisibleObject;
class TGeometryManager;

enum
{
    IK_TYPE_CCD = 0,
    IK_TYPE_JACOBIAN = 1
};

class TIK
{
public:
    TIK(double errorTolerance, int iterationLimit);
    virtual ~TIK();

    virtual int GetType() const = 0;
    // False when a base is already set or the frame is missing.
    virtual bool SetBase(TVisibleCoord* frame);
    virtual bool AddNode(TVisibleCoord* first, TVisibleCoord* second, bool join);
    virtual bool SetEffector(TVisibleCoord* frame);
    virtual bool SetTarget(TVisibleCoord* frame);
    virtual bool IsOpen() const { return m_base && !m_effector; }
    TVisibleCoord* GetBase() const { return m_base; }
    TVisibleCoord* GetEffector() const { return m_effector; }
    TVisibleCoord* GetTarget() const { return m_target; }
    virtual bool HasCoord(const TVisibleCoord* frame) const;
    // Joins the nodes before the first solve.
    virtual void Prepare() {}
    // Returns the remaining error.
    virtual double Solve(double time, int frame);
    virtual bool ToFile(XmlNode node) const;

    void SetId(int id) { m_id = id; }
    int GetId() const { return m_id; }
    void SetErrorTolerance(double e) { m_error = e; }
    double GetErrorTolerance() const { return m_error; }
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool v) { m_visible = v; }
    // The element read from a model file, written back as it was.
    void SetSavedNode(const XmlNode& node) { m_saved = node; }

protected:
    TVisibleCoord* m_base = nullptr;
    TVisibleCoord* m_effector = nullptr;
    TVisibleCoord* m_target = nullptr;
    std::vector<TVisibleCoord*> m_nodes;
    double m_error;
    int m_iterations;
    int m_id = -1;
    bool m_visible = true;
    XmlNode m_saved;
};

class TIKCCD : public TIK
{
public:
    TIKCCD(double errorTolerance, int iterationLimit) : TIK(errorTolerance, iterationLimit) {}
    int GetType() const override { return IK_TYPE_CCD; }
};

class TIKJacobian : public TIK
{
public:
    TIKJacobian(double errorTolerance, int iterationLimit) : TIK(errorTolerance, iterationLimit) {}
    int GetType() const override { return IK_TYPE_JACOBIAN; }
};

class TIKManager
{
public:
    TIKManager(double defaultError, int defaultIterations);
    TIKManager(const TIKManager&) = delete;
    TIKManager& operator=(const TIKManager&) = delete;
    virtual ~TIKManager();

    // Appends the chain (owned), gives it its position as id and the default
    // tolerance; returns the position, -1 for a missing chain.
    int AddIK(TIK* chain);
    int GetCount() const { return static_cast<int>(m_chains.size()); }
    TIK* GetIK(int index) const;
    TIK* GetLastIK() const { return m_chains.empty() ? nullptr : m_chains.back(); }
    void RemoveByObject(const TVisibleObject* object);
    void RemoveByCoord(const TVisibleCoord* frame);
    void Clear();
    // Joins every chain's nodes, then solves at time 0, frame 0.
    void Prepare();
    // Solves every chain that has an effector and a target; the mean error.
    double Solve(double time, int frame);
    int GetHiddenCount() const;
    void ShowAll();
    void Draw(int renderMode, bool opaqueStage, const void* context, bool colour, bool shadow);
    // Appends IKS with NUMBER and one IK element per chain; false only without a node.
    bool ToFile(XmlNode node) const;
    // Reads IKS and its IK elements; false when IKS is missing.
    bool FromFile(const XmlNode& node, TGeometryManager* geometries);

    double GetDefaultError() const { return m_defaultError; }
    int GetDefaultIterations() const { return m_defaultIterations; }

private:
    std::vector<TIK*> m_chains;
    double m_defaultError;
    int m_defaultIterations;
};
