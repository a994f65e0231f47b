// TVisibleConstrain: the class of every constraint in a model, a TConstrain (the
// joint or constraint) with its drawing side (TVisibleObject, drawn object kind 4).
// The constraint list creates, owns, saves and draws these. The two bases share
// one name and one index: setting either sets both.
//
// The drawing of each kind comes with the 3D views; here is what the list, the
// model file and the engine need: construction, the node, the symbol size, the
// show-force flag and the transmission contact values.
#pragma once

#include <vector>

#include "GLCanvas/dvVisibleObject.h"
#include "objects/dvConstrain.h"

class TVisibleConstrain : public TConstrain, public TVisibleObject
{
public:
    static constexpr double kNewSymbolSize = 0.035;
    static constexpr double kFileSymbolSize = 0.05;

    // A new constraint from selected frames (green, symbol size 0.035).
    TVisibleConstrain(const std::vector<TCoord*>& coords, int kind, int index, bool move,
                      bool rotate, bool keep, double value, t_dynamics_engine* engine);
    // From a CONSTRAINT node; the read's result is IsValid.
    TVisibleConstrain(TSolidManager* solids, TGeometryManager* geometries, const XmlNode& node,
                      const wxString& prefix, t_dynamics_engine* engine);
    ~TVisibleConstrain() override;

    // Both bases.
    void SetName(const wxString& name) override;
    void SetIndex(int index) override;
    int GetIndex() const override;
    bool GoToFrame(double time, int frame) override;

    // Drawing side.
    // The display name with " #" and the number.
    wxString GetName() const override;
    // The display name without the number (written under V0_NAME).
    wxString GetStoredName() const override;
    // Display world position of the first frame; false without one.
    bool GetPosition(double* xyz) override;

    // The whole CONSTRAINT element: constraint keys, VCT_SIZE, VCT_FORCE, display keys.
    virtual bool ToFile(XmlNode node, const wxString& prefix, bool snapshot);
    virtual bool GetShowForce() const { return m_drawForces; }
    virtual void SetShowForce(bool on) { m_drawForces = on; }
    virtual double GetSize() const { return m_symbolSize; }
    // Only values above 0 are taken.
    virtual void SetSize(double size);

    bool FromFile(const XmlNode& node, TSolidManager* solids, TGeometryManager* geometries,
                  const wxString& prefix);

    // Drawn directly (no per-context lists) between the frames, in the stage its
    // opacity belongs to; pick name 40000 + index.
    void Draw(int renderMode, bool opaqueStage, const void* context, bool colourFlag,
              bool shadowFlag) override;
    // Compiles DrawSymbol into a new list (0 when none can be made).
    unsigned int BuildDisplayList(unsigned int oldList) override;
    // The kind's symbol at the origin of the first frame.
    virtual void DrawSymbol();
    // Reaction force and torque arrows at the first frame (current pose).
    virtual void DrawForces(int renderMode);

    // Shapes between two points; nothing for L <= 0.001 or without a rotation.
    void DrawSpring(const double* a, const double* b, bool selected);
    void DrawPiston(const double* a, const double* b, bool selected);
    void DrawSliderBar(const double* a, const double* b, bool selected);
    void DrawMotor(const double* a, const double* b, bool selected);
    void DrawBar(const double* a, const double* b, bool selected);
    // The flat ribbon coil of length L and radius r about Z, centred.
    static void DrawCoil(double length, double radius);

    // Filled by the engine for a transmission: mode, contact point 1, contact point 2.
    std::vector<double> transmissionContacts;
    // With the force and torque, the contact points go into the published and the
    // drawn copy: the step rewrites them while a running view draws.
    void PublishDrawn() override;
    void TakeDrawn() override;

private:
    double m_publishedContacts[7] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    double m_drawnContacts[7] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    bool m_publishedHasContacts = false;
    bool m_drawnHasContacts = false;
    double m_symbolSize;
    bool m_drawForces;
};
