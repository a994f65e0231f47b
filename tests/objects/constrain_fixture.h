// Small models for the constraint tests: solids and kinematic geometries with
// frames, built in memory, and a capture of the toolkit's log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/log.h>

#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"

// Collects every log line (with its level) while it exists.
class LogCapture : public wxLog
{
public:
    LogCapture() : previous_(wxLog::SetActiveTarget(this)) { wxLog::SetLogLevel(wxLOG_Max); }
    ~LogCapture() override { wxLog::SetActiveTarget(previous_); }

    bool Contains(const std::string& text, wxLogLevel level) const
    {
        for (const auto& line : lines_)
            if (line.second == level && line.first.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string Text() const
    {
        std::string all;
        for (const auto& line : lines_)
            all += line.first + "\n";
        return all;
    }
    bool Contains(const std::string& text) const
    {
        for (const auto& line : lines_)
            if (line.first.find(text) != std::string::npos)
                return true;
        return false;
    }

protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& msg) override
    {
        lines_.emplace_back(msg.ToStdString(), level);
    }

private:
    wxLog* previous_;
    std::vector<std::pair<std::string, wxLogLevel>> lines_;
};

// Solids in a solid list, geometries in a geometry list, frames on both.
class ConstrainModel
{
public:
    // A cube at p (edge 0.1); returns its list position (= id).
    int AddSolid(double x, double y, double z)
    {
        const double p[3] = {x, y, z};
        return solids.AddSolid(new TCube(p, 0.1));
    }
    // A cylinder at p (radius 0.05, length 0.1), the shape a transmission needs.
    int AddCylinder(double x, double y, double z)
    {
        const double p[3] = {x, y, z};
        const double size[3] = {0.05, 0.05, 0.1};
        return solids.AddSolid(new TCylinder(p, size));
    }
    int AddGeometry(double x, double y, double z)
    {
        auto* g = new TGeometry();
        g->SetPosition(x, y, z);
        g->StoreInitialState();
        return geometries.AddGeometry(new TVisibleGeometry(g));
    }
    TVisibleSolid* Solid(int i) { return solids.GetSolid(i); }
    TGeometry* Geometry(int i) { return geometries.GetGeometry(i)->GetGeometry(); }

    // A frame at a local position (and roll, pitch, yaw) on solid i.
    TCoord* SolidCoord(int i, double x, double y, double z, double rx = 0, double ry = 0, double rz = 0)
    {
        TGeometry* s = Solid(i);
        return s->GetCoordById(s->AddNewCoordXYZ(x, y, z, rx, ry, rz));
    }
    TCoord* GeometryCoord(int i, double x, double y, double z)
    {
        TGeometry* g = Geometry(i);
        return g->GetCoordById(g->AddNewCoordXYZ(x, y, z, 0, 0, 0));
    }

    TSolidManager solids;
    TGeometryManager geometries;
};

inline void WorldPosition(const TCoord* c, double* out)
{
    c->GetGlobalPositionArray(out);
}
