// Mass properties of the closed polyhedron a mesh encloses, after Mirtich (1996):
// the volume integrals of 1, x, y, z, x², y², z², xy, yz and zx are turned by the
// divergence theorem into face integrals, and those, by projecting each face on
// the coordinate plane its normal is most aligned with, into edge sums in closed form.
#include "shape/shape_mass.h"

#include "math/array3.h"
#include "platform/parallel_tasks.h"
#include "shape/shape_3d.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <locale>
#include <memory>
#include <sstream>
#include <type_traits>

#include <wx/intl.h>
#include <wx/log.h>

namespace
{
// Products of inertia this small against the largest moment are float rounding
// noise and become 0. The bound is relative: a 1 cm body has moments near 1e-8,
// which an absolute bound would wipe out.
constexpr double kTensorSnap = 1e-6;
// A vector area above this share of the total area means a hole, not float rounding.
constexpr double kOpenAreaRatio = 1e-4;
constexpr double kFallbackMass = 1.0;
constexpr double kFallbackMoment = 0.1;
constexpr int X = 0, Y = 1, Z = 2;

// The mesh as messages name it: its file, else its kind.
wxString MeshName(const shapeVP& mesh)
{
    return mesh.get_file_name().empty() ? mesh.get_type_name() : mesh.get_file_name();
}

struct ProjectionIntegrals
{
    double P1 = 0, Pa = 0, Pb = 0, Paa = 0, Pab = 0, Pbb = 0, Paaa = 0, Paab = 0, Pabb = 0, Pbbb = 0;
};

// The cross product of the face through p0, p1 and p2 whose length gives its plane, and
// that length squared.
double FaceCross(const double* p0, const double* p1, const double* p2, double* c)
{
    EdgeCross(p0, p1, p1, p2, c);
    return c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
}

// The unit normal and plane offset of the face through p0, p1 and p2; false for a
// face without area, whose normal stays zero.
bool FacePlane(const double* p0, const double* p1, const double* p2, double* normal, double* w)
{
    double c[3];
    const double len = std::sqrt(FaceCross(p0, p1, p2, c));
    if (!(len > 0.0))
        return false;
    for (int a = 0; a < 3; ++a)
        normal[a] = c[a] / len;
    *w = -(normal[0] * p0[0] + normal[1] * p0[1] + normal[2] * p0[2]);
    return true;
}

// `corner` holds the face's `count` corners, three coordinates each. Without `all`,
// only P1, Pa and Pb, which the volume alone needs, in the same steps.
template <bool all>
ProjectionIntegrals Project(const double (*corner)[3], int count, int A, int B)
{
    ProjectionIntegrals p;
    for (int i = 0; i < count; ++i)
    {
        const double* s = corner[i];
        const double* e = corner[i + 1 < count ? i + 1 : 0];
        const double a0 = s[A], b0 = s[B], a1 = e[A], b1 = e[B];
        const double da = a1 - a0, db = b1 - b0;
        const double a0_2 = a0 * a0;
        const double b0_2 = b0 * b0;

        const double C1 = a1 + a0;
        const double Ca = a1 * C1 + a0_2;
        const double Cb = b1 * (b1 + b0) + b0_2;
        p.P1 += db * C1;
        p.Pa += db * Ca;
        p.Pb += da * Cb;
        if constexpr (all)
        {
            const double a0_3 = a0_2 * a0, a0_4 = a0_3 * a0;
            const double b0_3 = b0_2 * b0, b0_4 = b0_3 * b0;
            const double a1_2 = a1 * a1, a1_3 = a1_2 * a1;
            const double b1_2 = b1 * b1, b1_3 = b1_2 * b1;
            const double Caa = a1 * Ca + a0_3;
            const double Caaa = a1 * Caa + a0_4;
            const double Cbb = b1 * Cb + b0_3;
            const double Cbbb = b1 * Cbb + b0_4;
            const double Cab = 3 * a1_2 + 2 * a1 * a0 + a0_2;
            const double Kab = a1_2 + 2 * a1 * a0 + 3 * a0_2;
            const double Caab = a0 * Cab + 4 * a1_3;
            const double Kaab = a1 * Kab + 4 * a0_3;
            const double Cabb = 4 * b1_3 + 3 * b1_2 * b0 + 2 * b1 * b0_2 + b0_3;
            const double Kabb = b1_3 + 2 * b1_2 * b0 + 3 * b1 * b0_2 + 4 * b0_3;
            p.Paa += db * Caa;
            p.Paaa += db * Caaa;
            p.Pbb += da * Cbb;
            p.Pbbb += da * Cbbb;
            p.Pab += db * (b1 * Cab + b0 * Kab);
            p.Paab += db * (b1 * Caab + b0 * Kaab);
            p.Pabb += da * (a1 * Cabb + a0 * Kabb);
        }
    }
    p.P1 /= 2.0;
    p.Pa /= 6.0;
    p.Pb /= -6.0;
    if constexpr (all)
    {
        p.Paa /= 12.0;
        p.Paaa /= 20.0;
        p.Pbb /= -12.0;
        p.Pbbb /= -20.0;
        p.Pab /= 24.0;
        p.Paab /= 60.0;
        p.Pabb /= -60.0;
    }
    return p;
}
}

bool MassPolyhedron::Build(const shapeVP& mesh, int* badFace)
{
    const int nv = mesh.get_vertex_count();
    const int nf = mesh.get_face_count();
    const float* mv = mesh.get_vertices();
    const int* mf = mesh.get_faces();
    vertices.assign(mv, mv + static_cast<size_t>(nv) * 3);
    faces.clear();
    faces.reserve(static_cast<size_t>(nf));
    for (int f = 0; f < nf; ++f)
    {
        const int* rec = &mf[static_cast<size_t>(f) * shapeVP::kFaceRecord];
        Face face;
        face.count = std::clamp(rec[0], 0, shapeVP::kMaxFaceVertices);
        for (int k = 0; k < face.count; ++k)
        {
            if (rec[1 + k] < 0 || rec[1 + k] >= nv)
            {
                if (badFace)
                    *badFace = f;
                return false;
            }
            face.index[k] = rec[1 + k];
        }
        // A face without area encloses nothing; its normal stays zero.
        if (face.count >= 3)
            FacePlane(&vertices[static_cast<size_t>(face.index[0]) * 3], &vertices[static_cast<size_t>(face.index[1]) * 3],
                      &vertices[static_cast<size_t>(face.index[2]) * 3], face.normal, &face.w);
        faces.push_back(face);
    }
    return true;
}

int MassPolyhedron::PrintPolyhedron(int limit, std::ostream& out) const
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    const int nv = VertexCount();
    const int shownVertices = std::clamp(limit, 0, nv);
    text << nv << '\n';
    for (int i = 0; i < shownVertices; ++i)
    {
        const double* p = &vertices[static_cast<size_t>(i) * 3];
        text << p[0] << "  " << p[1] << "  " << p[2] << '\n';
    }
    text << '\n' << FaceCount() << '\n';
    const int shownFaces = std::min(FaceCount(), shownVertices);
    for (int f = 0; f < shownFaces; ++f)
    {
        const Face& face = faces[static_cast<size_t>(f)];
        text << face.count << '\t';
        for (int k = 0; k < face.count; ++k)
            text << face.index[k] << "  ";
        text << '\n';
    }
    out << text.str();
    out.flush();
    return shownFaces;
}

int MassPolyhedron::PrintPolyhedron(int limit) const { return PrintPolyhedron(limit, std::cout); }

namespace
{
// What one face adds to each sum, worked out on several cores while the sums take
// them in face order, as one walk would.
struct FaceTerms
{
    int triangles;  // of its fan (at most two): their vector areas and areas
    // The first walk's: each triangle's vector area and area, then T0; the second's:
    // T0, T1, T2 and TP.
    double v[10];
};
constexpr int kT0First = 8;
// Values a face gives at most: the second walk's ten, and the first walk's nine (two
// triangles of four and T0).
constexpr int kTermRuns = 10;

// What the make of a block left for its take: the entries of the triangle runs and of
// the face runs, and the first face with an index outside the vertices.
struct BlockTerms
{
    int triangles = 0;
    int faces = 0;
    int bad = -1;
};

constexpr int kFacesPerBlock = 8192;

// The area vector and area of each triangle of the face's fan.
void FanAreas(const double (*corner)[3], int count, FaceTerms& t)
{
    const double* p0 = corner[0];
    t.triangles = 0;
    for (int k = 1; k + 1 < count; ++k)
    {
        const double* p1 = corner[k];
        const double* p2 = corner[k + 1];
        const double d1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const double d2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        const double c[3] = {d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2],
                             d1[0] * d2[1] - d1[1] * d2[0]};
        double* to = &t.v[4 * t.triangles];
        for (int a = 0; a < 3; ++a)
            to[a] = c[a] / 2.0;
        to[3] = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / 2.0;
        ++t.triangles;
    }
}

// The face's projection, face and volume integrals' terms; without `all` only the volume's.
template <bool all>
void FaceIntegrals(const double (*corner)[3], int count, const double* n, double w, FaceTerms& t)
{
    const double nx = std::fabs(n[X]), ny = std::fabs(n[Y]), nz = std::fabs(n[Z]);
    int C;
    if (nx > ny && nx > nz)
        C = X;
    else
        C = (ny > nz) ? Y : Z;
    const int A = (C + 1) % 3;
    const int B = (A + 1) % 3;
    const ProjectionIntegrals p = Project<all>(corner, count, A, B);
    const double k1 = 1.0 / n[C], k2 = k1 * k1;
    const double Fa = k1 * p.Pa;
    const double Fb = k1 * p.Pb;
    const double Fc = -k2 * (n[A] * p.Pa + n[B] * p.Pb + w * p.P1);
    const double T0 = n[X] * ((A == X) ? Fa : ((B == X) ? Fb : Fc));
    if constexpr (!all)
    {
        t.v[kT0First] = T0;
        return;
    }
    t.v[0] = T0;
    double* const T1 = &t.v[1];
    double* const T2 = &t.v[4];
    double* const TP = &t.v[7];
    const double k3 = k2 * k1, k4 = k3 * k1;
    const double Faa = k1 * p.Paa;
    const double Fbb = k1 * p.Pbb;
    const double Fcc = k3 * (n[A] * n[A] * p.Paa + 2 * n[A] * n[B] * p.Pab + n[B] * n[B] * p.Pbb +
                             w * (2 * (n[A] * p.Pa + n[B] * p.Pb) + w * p.P1));
    const double Faaa = k1 * p.Paaa;
    const double Fbbb = k1 * p.Pbbb;
    const double Fccc =
        -k4 * (n[A] * n[A] * n[A] * p.Paaa + 3 * n[A] * n[A] * n[B] * p.Paab + 3 * n[A] * n[B] * n[B] * p.Pabb +
               n[B] * n[B] * n[B] * p.Pbbb + 3 * w * (n[A] * n[A] * p.Paa + 2 * n[A] * n[B] * p.Pab + n[B] * n[B] * p.Pbb) +
               w * w * (3 * (n[A] * p.Pa + n[B] * p.Pb) + w * p.P1));
    const double Faab = k1 * p.Paab;
    const double Fbbc = -k2 * (n[A] * p.Pabb + n[B] * p.Pbbb + w * p.Pbb);
    const double Fcca = k3 * (n[A] * n[A] * p.Paaa + 2 * n[A] * n[B] * p.Paab + n[B] * n[B] * p.Pabb +
                              w * (2 * (n[A] * p.Paa + n[B] * p.Pab) + w * p.Pa));

    T1[A] = n[A] * Faa;
    T1[B] = n[B] * Fbb;
    T1[C] = n[C] * Fcc;
    T2[A] = n[A] * Faaa;
    T2[B] = n[B] * Fbbb;
    T2[C] = n[C] * Fccc;
    TP[A] = n[A] * Faab;
    TP[B] = n[B] * Fbbc;
    TP[C] = n[C] * Fcca;
}
}

bool shapeVP::compute_volume_integrals(VolumeIntegrals& out) const
{
    // Face by face, straight from the mesh: a polyhedron built first (MassPolyhedron)
    // would copy every vertex and face of a large mesh twice. The sums run in the same
    // order over the same double values, face planes included.
    // A closed surface has a zero vector area (the sum of its faces' area vectors); a hole
    // leaves its own area behind, and the volume integrals of an open mesh depend on where
    // the origin lies.
    double vectorArea[3] = {0.0, 0.0, 0.0};
    double totalArea = 0.0;
    // Projection, face and volume integrals; of an open mesh only the volume, which
    // its warning names (the mass it takes is a fixed one).
    double T0 = 0.0;
    double T1[3] = {0, 0, 0}, T2[3] = {0, 0, 0}, TP[3] = {0, 0, 0};

    // The first walk checks the faces and sums the vector area and the volume, all an open
    // mesh needs; a closed one is walked again for the rest. Blocks of faces are worked
    // out on several cores and summed here in face order, so the sums are those of one
    // walk on any machine.
    const int nv = m_vertexCount;
    const int blocks = (m_faceCount + kFacesPerBlock - 1) / kFacesPerBlock;
    const int window = std::min(parallel_tasks::UsableCores(), 8) + 2;
    const int slots = std::min(blocks, window);
    // A block's terms lie as one run per sum, in face order: the take then adds the runs
    // side by side, each sum in the order one walk would add it, with a few bytes to
    // read a face rather than a whole record. Left uninitialised: the makers write what
    // the take reads, and first touch the pages on their own cores.
    const size_t B = static_cast<size_t>(std::min(m_faceCount, kFacesPerBlock));
    const size_t slotSize = kTermRuns * B;
    std::unique_ptr<double[]> terms(new double[static_cast<size_t>(slots) * slotSize]);
    std::vector<BlockTerms> made(static_cast<size_t>(window));
    bool ok = true;
    const auto walk = [&](auto all) {
        constexpr bool first = !decltype(all)::value;
        const auto make = [&](int block, int slot) {
            double* run = &terms[static_cast<size_t>(slot) * slotSize];
            // Counted here and stored once: the slots' counts share cache lines.
            BlockTerms out;
            const auto store = [&] { made[static_cast<size_t>(slot)] = out; };
            const int end = std::min(m_faceCount, (block + 1) * kFacesPerBlock);
            for (int f = block * kFacesPerBlock; f < end; ++f)
            {
                const int* rec = &m_faces[static_cast<size_t>(f) * kFaceRecord];
                const int count = std::clamp(rec[0], 0, kMaxFaceVertices);
                if constexpr (first)
                {
                    bool inside = true;
                    for (int k = 0; k < count; ++k)
                        inside = inside && rec[1 + k] >= 0 && rec[1 + k] < nv;
                    if (!inside)
                    {
                        out.bad = f;
                        store();
                        return;
                    }
                }
                if (count < 3)
                    continue;
                double corner[kMaxFaceVertices][3];
                for (int k = 0; k < count; ++k)
                    for (int a = 0; a < 3; ++a)
                        corner[k][a] = m_vertices[static_cast<size_t>(rec[1 + k]) * 3 + a];
                // A face without area encloses nothing.
                double n[3], w;
                if (!FacePlane(corner[0], corner[1], corner[2], n, &w))
                    continue;
                FaceTerms t;
                if constexpr (first)
                {
                    FanAreas(corner, count, t);
                    FaceIntegrals<false>(corner, count, n, w, t);
                    // Up to two triangles a face: the four triangle runs take 2B each.
                    for (int k = 0; k < t.triangles; ++k, ++out.triangles)
                        for (int c = 0; c < 4; ++c)
                            run[static_cast<size_t>(c) * 2 * B + static_cast<size_t>(out.triangles)] = t.v[4 * k + c];
                    run[8 * B + static_cast<size_t>(out.faces++)] = t.v[kT0First];
                }
                else
                {
                    FaceIntegrals<true>(corner, count, n, w, t);
                    for (int c = 0; c < kTermRuns; ++c)
                        run[static_cast<size_t>(c) * B + static_cast<size_t>(out.faces)] = t.v[c];
                    ++out.faces;
                }
            }
            store();
        };
        const auto take = [&](int, int slot) {
            const double* run = &terms[static_cast<size_t>(slot) * slotSize];
            const BlockTerms& in = made[static_cast<size_t>(slot)];
            // The sums in locals: stores through the captured ones would be reloaded
            // after every add, as the runs might overlap them.
            if constexpr (first)
            {
                const double *ax = run, *ay = run + 2 * B, *az = run + 4 * B, *area = run + 6 * B;
                double x = vectorArea[0], y = vectorArea[1], z = vectorArea[2], sum = totalArea;
                for (int i = 0; i < in.triangles; ++i)
                {
                    x += ax[i];
                    y += ay[i];
                    z += az[i];
                    sum += area[i];
                }
                vectorArea[0] = x;
                vectorArea[1] = y;
                vectorArea[2] = z;
                totalArea = sum;
                const double* t0 = run + 8 * B;
                double volume = T0;
                for (int i = 0; i < in.faces; ++i)
                    volume += t0[i];
                T0 = volume;
            }
            else
            {
                double s[kTermRuns] = {T0, T1[0], T1[1], T1[2], T2[0], T2[1], T2[2], TP[0], TP[1], TP[2]};
                for (int i = 0; i < in.faces; ++i)
                    for (int c = 0; c < kTermRuns; ++c)
                        s[c] += run[static_cast<size_t>(c) * B + static_cast<size_t>(i)];
                T0 = s[0];
                for (int a = 0; a < 3; ++a)
                {
                    T1[a] = s[1 + a];
                    T2[a] = s[4 + a];
                    TP[a] = s[7 + a];
                }
            }
            if (in.bad >= 0)
            {
                wxLogger(wxLOG_Error, __FILE__, __LINE__, "shapeVP::get_mass_info", wxLOG_COMPONENT)
                    .Log("%s", wxString::Format(_("Error reading polyhedron face #%d"), in.bad) + " (" +
                                   MeshName(*this) + ")");
                ok = false;
            }
            return ok;
        };
        parallel_tasks::RunInOrder(blocks, window, make, take);
        return ok;
    };
    if (!walk(std::false_type()))
        return false;
    out.open = std::sqrt(vectorArea[0] * vectorArea[0] + vectorArea[1] * vectorArea[1] +
                         vectorArea[2] * vectorArea[2]) > kOpenAreaRatio * totalArea;
    if (!out.open)
    {
        T0 = 0.0;
        walk(std::true_type());
    }
    for (int a = 0; a < 3; ++a)
    {
        T1[a] /= 2.0;
        T2[a] /= 3.0;
        TP[a] /= 2.0;
    }

    out.T0 = T0;
    for (int a = 0; a < 3; ++a)
    {
        out.T1[a] = T1[a];
        out.T2[a] = T2[a];
        out.TP[a] = TP[a];
    }
    return true;
}

bool shapeVP::get_mass_info(double density, double* mass, double* centre, double* tensor)
{
    if (m_vertexCount <= 0 || m_faceCount <= 0)
        return false;
    if (!m_integrals.valid || m_integrals.revision != m_revision)
    {
        VolumeIntegrals fresh;
        if (!compute_volume_integrals(fresh))
            return false;
        fresh.revision = m_revision;
        fresh.valid = true;
        m_integrals = fresh;
    }
    const bool open = m_integrals.open;
    const double T0 = m_integrals.T0;
    const double* T1 = m_integrals.T1;
    const double* T2 = m_integrals.T2;
    const double* TP = m_integrals.TP;

    // 6. Mass, centre and the tensor about the centre.
    const double m = density * T0;
    double r[3] = {0.0, 0.0, 0.0};
    if (T0 != 0.0)
        for (int a = 0; a < 3; ++a)
            r[a] = T1[a] / T0;
    double J[3][3];
    J[X][X] = density * (T2[Y] + T2[Z]) - m * (r[Y] * r[Y] + r[Z] * r[Z]);
    J[Y][Y] = density * (T2[Z] + T2[X]) - m * (r[Z] * r[Z] + r[X] * r[X]);
    J[Z][Z] = density * (T2[X] + T2[Y]) - m * (r[X] * r[X] + r[Y] * r[Y]);
    J[X][Y] = J[Y][X] = -density * TP[X] + m * r[X] * r[Y];
    J[Y][Z] = J[Z][Y] = -density * TP[Y] + m * r[Y] * r[Z];
    J[Z][X] = J[X][Z] = -density * TP[Z] + m * r[Z] * r[X];
    // Rounding noise in the products becomes 0; a real product keeps its sign.
    const double largest = std::max({std::fabs(J[X][X]), std::fabs(J[Y][Y]), std::fabs(J[Z][Z])});
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            if (a != b && std::fabs(J[a][b]) <= kTensorSnap * largest)
                J[a][b] = 0.0;

    auto writeTensor = [&](const double (&t)[3][3]) {
        if (tensor)
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    tensor[a * 3 + b] = t[a][b];
    };
    const bool finite = std::isfinite(m) && std::isfinite(J[X][X]) && std::isfinite(J[Y][Y]) &&
                        std::isfinite(J[Z][Z]) && std::isfinite(r[X]) && std::isfinite(r[Y]) && std::isfinite(r[Z]);

    // 7, 8. An open mesh, inward faces or no enclosed volume: the engine gets the
    // safe values (mass 1, moments 0.1) and the user a message naming the mesh.
    if (open || !(m > 0.0) || !(T0 > 0.0) || !finite || !(J[X][X] > 0.0) || !(J[Y][Y] > 0.0) || !(J[Z][Z] > 0.0))
    {
        if (!m_openReported)
        {
            const wxString text = _("Error calculating mass. Shape should be damaged.");
            wxLogger(wxLOG_Warning, __FILE__, __LINE__, "shapeVP::get_mass_info", wxLOG_COMPONENT)
                .Log("%s", text + " " +
                               wxString::Format(_("Mesh %s encloses a volume of %g: it is open or its faces turn "
                                                  "inward; it takes a mass of 1 and moments of 0.1."),
                                                MeshName(*this), T0));
            m_openReported = true;
        }
        if (mass)
            *mass = kFallbackMass;
        if (centre)
            std::fill(centre, centre + 3, 0.0);
        double safe[3][3] = {{kFallbackMoment, 0, 0}, {0, kFallbackMoment, 0}, {0, 0, kFallbackMoment}};
        writeTensor(safe);
        return false;
    }
    if (m_centerOnMass)
    {
        if (!m_massCentred)
        {
            for (int i = 0; i < m_vertexCount; ++i)
                for (int a = 0; a < 3; ++a)
                    m_vertices[static_cast<size_t>(i) * 3 + a] -= static_cast<float>(r[a]);
            m_massCentred = true;
            touch();
            // The move rounds in float, so the mesh it now holds is not exactly the
            // one measured: its own values are reported, which any later call on
            // it (a reload, a new density) gives again.
            return get_mass_info(density, mass, centre, tensor);
        }
        // Centred already: what is left of r is rounding of that move, and
        // moving again would change the mesh at every call.
        r[0] = r[1] = r[2] = 0.0;
    }
    if (mass)
        *mass = m;
    if (centre)
        std::copy(r, r + 3, centre);
    writeTensor(J);

    // 9. Volume; without a density the enclosed volume itself.
    m_volume = T0;
    return true;
}
