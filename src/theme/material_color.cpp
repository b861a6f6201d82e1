/*
 * Turns a seed colour into a full set of interface colours. The seed's hue, measured with the
 * CAM16 colour model, yields six palettes, each a fixed hue and chroma. A rule table then gives
 * each role a palette and a starting tone (L*, 0 to 100), which toneOf shifts until the contrast
 * against the role's background suffices. The solver turns hue, chroma and tone back into sRGB,
 * giving up chroma where the gamut is too narrow. The rule table, the role names and the Role
 * enumeration share one order, and entries are found by index.
 */
#include "theme/material_color.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace quorvel::material {
namespace {

constexpr double kPi = std::numbers::pi;

// Rounds halves up, towards positive infinity, the way the reference tools (JavaScript's
// Math.round) do; std::round would round -2.5 to -3.
double roundHalfUp(double x) {
    // For -2.5 the floor is -3 and the remainder 0.5, so the result is -2; for 2.5 it is 3.
    double r = std::floor(x);
    if (x - r >= 0.5) r += 1.0;
    return r;
}

// Used to put back the sign after a power has been taken of an absolute value; zero gives 0, so a
// zero response stays zero.
double signum(double x) { return x < 0 ? -1.0 : (x == 0 ? 0.0 : 1.0); }

// This form returns start exactly at amount 0 and stop exactly at amount 1, so a contrast curve
// hits its listed values at its corner levels.
double lerp(double start, double stop, double amount) { return (1.0 - amount) * start + amount * stop; }

// fmod keeps the sign of its first argument, so a negative angle needs one more turn: -30 stays
// -30 and becomes 330, while 390 becomes 30.
double sanitizeDegrees(double degrees) {
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0) degrees += 360.0;
    return degrees;
}

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

// Each output component is the dot product of the vector with one row of the matrix, so the vector
// acts as a column despite the parameter's name.
Vec3 multiply(const Vec3& row, const Mat3& m) {
    return {row[0] * m[0][0] + row[1] * m[0][1] + row[2] * m[0][2],
            row[0] * m[1][0] + row[1] * m[1][1] + row[2] * m[1][2],
            row[0] * m[2][0] + row[1] * m[2][1] + row[2] * m[2][2]};
}

// ---------------------------------------------------------------------------------------
// sRGB, XYZ and L*

// clang-format off
constexpr Mat3 kSrgbToXyz{{{0.41233895, 0.35762064, 0.18051042},
                          {0.2126, 0.7152, 0.0722},
                          {0.01932141, 0.11916382, 0.95034478}}};
// clang-format on
constexpr Vec3 kWhitePointD65{95.047, 100.0, 108.883};

// The three readers ignore the top byte, so the alpha of an input colour has no effect on its hue,
// chroma or tone.
int red(Argb c) { return static_cast<int>((c >> 16) & 0xff); }
int green(Argb c) { return static_cast<int>((c >> 8) & 0xff); }
int blue(Argb c) { return static_cast<int>(c & 0xff); }

// Alpha is set to 0xff, so even black is 0xff000000 and no result is ever 0. findResultByJ and
// solveToArgb depend on this: they use 0 to mean that no colour was found.
Argb argbFromRgb(int r, int g, int b) {
    return 0xff000000u | (static_cast<Argb>(r & 255) << 16) | (static_cast<Argb>(g & 255) << 8) |
           static_cast<Argb>(b & 255);
}

// 0..255 component to linear 0..100.
double linearized(double component) {
    // The sRGB curve is a straight line near black and a power above it. Level 10 is 0.0392 and
    // takes the line, giving about 0.30; level 11 is 0.0431 and takes the power; level 255 gives
    // 100.
    const double normalized = component / 255.0;
    if (normalized <= 0.040449936) return normalized / 12.92 * 100.0;
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

// Linear 0..100 to a 0..255 component, unrounded.
double trueDelinearized(double component) {
    // The inverse of linearized. The fraction is kept because bisectToLimit needs to know between
    // which two 8-bit levels a value lies, not just the nearest one.
    const double normalized = component / 100.0;
    const double delinearized =
        normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return delinearized * 255.0;
}

// Clamping comes after rounding, so a linear value slightly above 100, which findResultByJ lets
// through, still ends at 255 and does not wrap in argbFromRgb.
int delinearized(double component) {
    return static_cast<int>(std::clamp(roundHalfUp(trueDelinearized(component)), 0.0, 255.0));
}

Argb argbFromLinrgb(const Vec3& linrgb) {
    return argbFromRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

// The curve between relative luminance and L*: a cube root, replaced below e (about 0.00886, which
// is L* 8) by a line, since the root is infinitely steep at 0. The two pieces meet at e, so the
// curve has no jump.
double labF(double t) {
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    return t > e ? std::pow(t, 1.0 / 3.0) : (kappa * t + 16) / 116;
}

// Undoes labF. The cube of the input is compared with the same e, so each value goes back through
// the piece it came from; a change to a constant must be made in both functions.
double labInvf(double ft) {
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    const double ft3 = ft * ft * ft;
    return ft3 > e ? ft3 : (116 * ft - 16) / kappa;
}

// ---------------------------------------------------------------------------------------
// CAM16 under the standard viewing conditions: D65 white, adapting luminance of a mid-grey
// at 200 lux, an L* 50 background, average surround.

struct ViewingConditions {
    // Factors that depend only on the surroundings, not on the colour: n is the background's
    // luminance relative to white, aw the achromatic response of white, fl the luminance
    // adaptation, and rgbD the correction for each cone channel.
    double n, aw, nbb, ncb, c, nc, fl, fLRoot, z;
    Vec3 rgbD;
};

// Works the factors out once from the white point. L* 50 has a luminance of about 18.42, so the
// adapting luminance is 200 / pi * 0.1842, about 11.7.
ViewingConditions makeDefaultViewingConditions() {
    const Vec3& w = kWhitePointD65;
    const double adaptingLuminance = (200.0 / kPi) * yFromLstar(50.0) / 100.0;
    const double backgroundLstar = 50.0;
    const double surround = 2.0;
    const double rW = w[0] * 0.401288 + w[1] * 0.650173 + w[2] * -0.051461;
    const double gW = w[0] * -0.250268 + w[1] * 1.204414 + w[2] * 0.045854;
    const double bW = w[0] * -0.002079 + w[1] * 0.048952 + w[2] * 0.953127;
    // An average surround of 2.0 gives f = 1.0, which picks the first branch below with an amount
    // of 1, so c comes out as 0.69.
    const double f = 0.8 + surround / 10.0;
    const double c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0) : lerp(0.525, 0.59, (f - 0.8) * 10.0);
    // The degree of adaptation to the white point: 1 would discount the illuminant fully. At an
    // adapting luminance of 11.7 it is about 0.845, and the clamp keeps it a valid mixing weight.
    double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
    d = std::clamp(d, 0.0, 1.0);
    // Each channel mixes full correction (100 over white's response) with none (1), weighted by d.
    const Vec3 rgbD{d * (100.0 / rW) + 1.0 - d, d * (100.0 / gW) + 1.0 - d, d * (100.0 / bW) + 1.0 - d};
    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4F = 1.0 - k4;
    const double fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
    const double n = yFromLstar(backgroundLstar) / w[1];
    const double z = 1.48 + std::sqrt(n);
    const double nbb = 0.725 / std::pow(n, 0.2);
    const Vec3 factors{std::pow((fl * rgbD[0] * rW) / 100.0, 0.42), std::pow((fl * rgbD[1] * gW) / 100.0, 0.42),
                       std::pow((fl * rgbD[2] * bW) / 100.0, 0.42)};
    Vec3 rgbA{};
    // Compresses the response: the result rises with the factor but stays below 400. The same
    // formula is applied to colours in cam16FromArgb and chromaticAdaptation, and
    // inverseChromaticAdaptation undoes it.
    for (int i = 0; i < 3; ++i) rgbA[i] = (400.0 * factors[i]) / (factors[i] + 27.13);
    const double aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
    // The order must follow the fields of the struct. nbb is given twice because ncb has the same
    // value, and f serves as nc.
    return ViewingConditions{n, aw, nbb, nbb, c, f, fl, std::pow(fl, 0.25), z, rgbD};
}

// Computed on the first call and shared from then on; C++ guarantees a single initialisation of a
// local static even if several threads arrive together.
const ViewingConditions& defaultViewingConditions() {
    static const ViewingConditions vc = makeDefaultViewingConditions();
    return vc;
}

// Hue is in degrees from 0 to 360. Tone is not part of this, since it comes from L* rather than
// from CAM16.
struct HueChroma {
    double hue;
    double chroma;
};

// The forward model: sRGB to linear light, to XYZ, to cone responses, then adaptation, compression
// and finally hue and chroma. findResultByJ runs the same formulas backwards, so the two have to
// change together.
HueChroma cam16FromArgb(Argb argb) {
    const ViewingConditions& vc = defaultViewingConditions();
    const double redL = linearized(red(argb));
    const double greenL = linearized(green(argb));
    const double blueL = linearized(blue(argb));
    const double x = 0.41233895 * redL + 0.35762064 * greenL + 0.18051042 * blueL;
    const double y = 0.2126 * redL + 0.7152 * greenL + 0.0722 * blueL;
    const double z = 0.01932141 * redL + 0.11916382 * greenL + 0.95034478 * blueL;
    const double rC = 0.401288 * x + 0.650173 * y - 0.051461 * z;
    const double gC = -0.250268 * x + 1.204414 * y + 0.045854 * z;
    const double bC = -0.002079 * x + 0.048952 * y + 0.953127 * z;
    const double rD = vc.rgbD[0] * rC;
    const double gD = vc.rgbD[1] * gC;
    const double bD = vc.rgbD[2] * bC;
    // The absolute value is needed because a cone response can be negative and a fractional power
    // of a negative number is NaN; signum restores the sign when the response is compressed.
    const double rAF = std::pow((vc.fl * std::abs(rD)) / 100.0, 0.42);
    const double gAF = std::pow((vc.fl * std::abs(gD)) / 100.0, 0.42);
    const double bAF = std::pow((vc.fl * std::abs(bD)) / 100.0, 0.42);
    const double rA = (signum(rD) * 400.0 * rAF) / (rAF + 27.13);
    const double gA = (signum(gD) * 400.0 * gAF) / (gAF + 27.13);
    const double bA = (signum(bD) * 400.0 * bAF) / (bAF + 27.13);
    // a and b are the red-green and yellow-blue axes of the opponent plane: their angle is the hue
    // and their length feeds the chroma.
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
    const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;
    const double atanDegrees = (std::atan2(b, a) * 180.0) / kPi;
    // atan2 returns -180 to 180, so the lower half is moved up by a turn: -90 becomes 270.
    const double hue = atanDegrees < 0 ? atanDegrees + 360.0 : atanDegrees >= 360 ? atanDegrees - 360.0 : atanDegrees;
    const double ac = p2 * vc.nbb;
    // Lightness relative to white: a colour whose achromatic response equals aw gets 100, and
    // black gets 0.
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    const double huePrime = hue < 20.14 ? hue + 360 : hue;
    const double eHue = 0.25 * (std::cos((huePrime * kPi) / 180.0 + 2.0) + 3.8);
    const double p1 = (50000.0 / 13.0) * eHue * vc.nc * vc.ncb;
    // For black all the responses are 0; the 0.305 keeps the divisor from being 0, so t and the
    // chroma come out as 0 instead of NaN.
    const double t = (p1 * std::sqrt(a * a + b * b)) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    return HueChroma{hue, alpha * std::sqrt(j / 100.0)};
}

// ---------------------------------------------------------------------------------------
// Solving hue, chroma and tone back to sRGB. First Newton's method on J for an in-gamut
// answer; when the colour lies outside sRGB, bisection along the edge of the gamut's
// cross-section at the wanted luminance for the wanted hue.

// clang-format off
constexpr Mat3 kScaledDiscountFromLinrgb{{{0.001200833568784504, 0.002389694492170889, 0.0002795742885861124},
                                         {0.0005891086651375999, 0.0029785502573438758, 0.0003270666104008398},
                                         {0.00010146692491640572, 0.0005364214359186694, 0.0032979401770712076}}};
// The inverse of kScaledDiscountFromLinrgb. Both matrices already contain the rgbD correction and
// the fl / 100 scaling of the default viewing conditions, so changing those conditions means
// recomputing both.
constexpr Mat3 kLinrgbFromScaledDiscount{{{1373.2198709594231, -1100.4251190754821, -7.278681089101213},
                                         {-271.815969077903, 559.6580465940733, -32.46047482791194},
                                         {1.9622899599665666, -57.173814538844006, 308.7233197812385}}};
// clang-format on
constexpr Vec3 kYFromLinrgb{0.2126, 0.7152, 0.0722};

// Linear values (0..100) of the boundaries between neighbouring 8-bit sRGB levels: plane
// i is where component i + 0.5 lies. Written out rather than computed so that every value
// is the very double the reference tools use (computing them differs in the last bit for
// some).
// clang-format off
constexpr std::array<double, 255> kCriticalPlanes{
    0.015176349177441876, 0.045529047532325624, 0.07588174588720938, 0.10623444424209313, 0.13658714259697685,
    0.16693984095186062, 0.19729253930674434, 0.2276452376616281, 0.2579979360165119, 0.28835063437139563,
    0.3188300904430532, 0.350925934958123, 0.3848314933096426, 0.42057480301049466, 0.458183274052838,
    0.4976837250274023, 0.5391024159806381, 0.5824650784040898, 0.6277969426914107, 0.6751227633498623,
    0.7244668422128921, 0.775853049866786, 0.829304845476233, 0.8848452951698498, 0.942497089126609,
    1.0022825574869039, 1.0642236851973577, 1.1283421258858297, 1.1946592148522128, 1.2631959812511864,
    1.3339731595349034, 1.407011200216447, 1.4823302800086415, 1.5599503113873272, 1.6398909516233677,
    1.7221716113234105, 1.8068114625156377, 1.8938294463134073, 1.9832442801866852, 2.075074464868551,
    2.1693382909216234, 2.2660538449872063, 2.36523901573795, 2.4669114995532007, 2.5710888059345764,
    2.6777882626779785, 2.7870270208169257, 2.898822059350997, 3.0131901897720907, 3.1301480604002863,
    3.2497121605402226, 3.3718988244681087, 3.4967242352587946, 3.624204428461639, 3.754355295633311,
    3.887192587735158, 4.022731918402185, 4.160988767090289, 4.301978482107941, 4.445716283538092,
    4.592217266055746, 4.741496401646282, 4.893568542229298, 5.048448422192488, 5.20615066083972,
    5.3666897647573375, 5.5300801301023865, 5.696336044816294, 5.865471690767354, 6.037501145825082,
    6.212438385869475, 6.390297286737924, 6.571091626112461, 6.7548350853498045, 6.941541251256611,
    7.131223617812143, 7.323895587840543, 7.5195704746346665, 7.7182615035334345, 7.919981813454504,
    8.124744458384042, 8.332562408825165, 8.543448553206703, 8.757415699253682, 8.974476575321063,
    9.194643831691977, 9.417930041841839, 9.644347703669503, 9.873909240696694, 10.106627003236781,
    10.342513269534024, 10.58158024687427, 10.8238400726681, 11.069304815507364, 11.317986476196008,
    11.569896988756009, 11.825048221409341, 12.083451977536606, 12.345119996613247, 12.610063955123938,
    12.878295467455942, 13.149826086772048, 13.42466730586372, 13.702830557985108, 13.984327217668513,
    14.269168601521828, 14.55736596900856, 14.848930523210871, 15.143873411576273, 15.44220572664832,
    15.743938506781891, 16.04908273684337, 16.35764934889634, 16.66964922287304, 16.985093187232053,
    17.30399201960269, 17.62635644741625, 17.95219714852476, 18.281524751807332, 18.614349837764564,
    18.95068293910138, 19.290534541298456, 19.633915083172692, 19.98083495742689, 20.331304511189067,
    20.685334046541502, 21.042933821039977, 21.404114048223256, 21.76888489811322, 22.137256497705877,
    22.50923893145328, 22.884842241736916, 23.264076429332462, 23.6469514538663, 24.033477234264016,
    24.42366364919083, 24.817520537484558, 25.21505769858089, 25.61628489293138, 26.021211842414342,
    26.429848230738664, 26.842203703840827, 27.258287870275353, 27.678110301598522, 28.10168053274597,
    28.529008062403893, 28.96010235337422, 29.39497283293396, 29.83362889318845, 30.276079891419332,
    30.722335150426627, 31.172403958865512, 31.62629557157785, 32.08401920991837, 32.54558406207592,
    33.010999283389665, 33.4802739966603, 33.953417292456834, 34.430438229418264, 34.911345834551085,
    35.39614910352207, 35.88485700094671, 36.37747846067349, 36.87402238606382, 37.37449765026789,
    37.87891309649659, 38.38727753828926, 38.89959975977785, 39.41588851594697, 39.93615253289054,
    40.460400508064545, 40.98864111053629, 41.520882981230194, 42.05713473317016, 42.597404951718396,
    43.141702194811224, 43.6900349931913, 44.24241185063697, 44.798841244188324, 45.35933162437017,
    45.92389141541209, 46.49252901546552, 47.065252796817916, 47.64207110610409, 48.22299226451468,
    48.808024568002054, 49.3971762874833, 49.9904556690408, 50.587870934119984, 51.189430279724725,
    51.79514187861014, 52.40501387947288, 53.0190544071392, 53.637271562750364, 54.259673423945976,
    54.88626804504493, 55.517063457223934, 56.15206766869424, 56.79128866487574, 57.43473440856916,
    58.08241284012621, 58.734331877617365, 59.39049941699807, 60.05092333227251, 60.715611475655585,
    61.38457167773311, 62.057811747619894, 62.7353394731159, 63.417162620860914, 64.10328893648692,
    64.79372614476921, 65.48848194977529, 66.18756403501224, 66.89098006357258, 67.59873767827808,
    68.31084450182222, 69.02730813691093, 69.74813616640164, 70.47333615344107, 71.20291564160104,
    71.93688215501312, 72.67524319850172, 73.41800625771542, 74.16517879925733, 74.9167682708136,
    75.67278210128072, 76.43322770089146, 77.1981124613393, 77.96744375590167, 78.74122893956174,
    79.51947534912904, 80.30219030335869, 81.08938110306934, 81.88105503125999, 82.67721935322541,
    83.4778813166706, 84.28304815182372, 85.09272707154808, 85.90692527145302, 86.72564993000343,
    87.54890820862819, 88.3767072518277, 89.2090541872801, 90.04595612594655, 90.88742016217518,
    91.73345337380438, 92.58406282226491, 93.43925555268066, 94.29903859396902, 95.16341895893969,
    96.03240364439274, 96.9059996312159, 97.78421388448044, 98.6670533535366, 99.55452497210776,
};
// clang-format on

double sanitizeRadians(double angle) { return std::fmod(angle + kPi * 8, kPi * 2); }

// Takes values already scaled by kScaledDiscountFromLinrgb, which is why the fl / 100 factor seen
// in cam16FromArgb does not appear here.
double chromaticAdaptation(double component) {
    const double af = std::pow(std::abs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

// The hue of a linear colour in radians, from -pi to pi. It uses the same a and b as cam16FromArgb
// but skips chroma and lightness, which the bisection does not need.
double hueOf(const Vec3& linrgb) {
    const Vec3 scaled = multiply(linrgb, kScaledDiscountFromLinrgb);
    const double rA = chromaticAdaptation(scaled[0]);
    const double gA = chromaticAdaptation(scaled[1]);
    const double bA = chromaticAdaptation(scaled[2]);
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

// True when, turning in the direction of growing angle from a, b is reached before c. In degrees,
// a = 350, b = 10 and c = 30 compare 20 with 40, so crossing zero does no harm.
bool areInCyclicOrder(double a, double b, double c) { return sanitizeRadians(b - a) < sanitizeRadians(c - a); }

// The point on the line from source to target whose component on the axis equals the coordinate:
// going from 10 to 30, a coordinate of 15 lies a quarter of the way. The two ends must differ on
// that axis or this divides by zero; bisectToLimit skips axes where they are equal.
Vec3 setCoordinate(const Vec3& source, double coordinate, const Vec3& target, int axis) {
    const double t = (coordinate - source[axis]) / (target[axis] - source[axis]);
    return {source[0] + (target[0] - source[0]) * t, source[1] + (target[1] - source[1]) * t,
            source[2] + (target[2] - source[2]) * t};
}

// Both ends count as inside, so a plane passing exactly through a corner of the cube still yields
// a vertex.
bool isBounded(double x) { return 0.0 <= x && x <= 100.0; }

// The nth of the twelve edges of the RGB cube, cut by the plane of luminance y; {-1,-1,-1}
// when the plane misses that edge.
Vec3 nthVertex(double y, int n) {
    const double kR = kYFromLinrgb[0];
    const double kG = kYFromLinrgb[1];
    const double kB = kYFromLinrgb[2];
    // The edges come in three groups of four, along which red, green and then blue varies; n picks
    // the corner values of the other two. For n = 5 and y = 50, coordA is 0 and coordB 100, so
    // green is (50 - 21.26) / 0.7152, about 40.2, and the vertex is {100, 40.2, 0}.
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    const Vec3 none{-1.0, -1.0, -1.0};
    if (n < 4) {
        const double r = (y - coordA * kG - coordB * kB) / kR;
        return isBounded(r) ? Vec3{r, coordA, coordB} : none;
    }
    if (n < 8) {
        const double g = (y - coordB * kR - coordA * kB) / kG;
        return isBounded(g) ? Vec3{coordB, g, coordA} : none;
    }
    const double b = (y - coordA * kR - coordB * kG) / kB;
    return isBounded(b) ? Vec3{coordA, coordB, b} : none;
}

// Finds the two neighbouring vertices of the luminance cross-section whose hues enclose the
// target. Constant luminance cuts the cube in a polygon, and the vertices arrive in edge order,
// not hue order, so each one is used to narrow the arc from left to right.
std::array<Vec3, 2> bisectToSegment(double y, double targetHue) {
    Vec3 left{-1.0, -1.0, -1.0};
    Vec3 right = left;
    double leftHue = 0.0;
    double rightHue = 0.0;
    bool initialized = false;
    bool uncut = true;
    for (int n = 0; n < 12; ++n) {
        const Vec3 mid = nthVertex(y, n);
        // A real vertex has components from 0 to 100, so a negative first component is enough to
        // recognise a missed edge.
        if (mid[0] < 0) continue;
        const double midHue = hueOf(mid);
        if (!initialized) {
            // The first vertex serves as both ends, so the arc starts as the whole circle.
            left = right = mid;
            leftHue = rightHue = midHue;
            initialized = true;
            continue;
        }
        // While left and right are the same vertex the order test fails for any hue, so uncut lets
        // the second distinct vertex make the first cut. After that, vertices outside the current
        // arc are ignored.
        if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rightHue = midHue;
            } else {
                left = mid;
                leftHue = midHue;
            }
        }
    }
    return {left, right};
}

// Walks along the segment towards the wanted hue, one axis at a time, until both ends lie between
// neighbouring 8-bit boundaries. Working on those boundaries rather than on plain fractions stops
// the search as soon as the rounded colour is settled.
Vec3 bisectToLimit(double y, double targetHue) {
    auto [left, right] = bisectToSegment(y, targetHue);
    double leftHue = hueOf(left);
    for (int axis = 0; axis < 3; ++axis) {
        if (left[axis] == right[axis]) continue;
        double lPlane;
        double rPlane;
        // The planes must enclose the segment, so the lower end is rounded down and the upper end
        // up, whichever of the two is left. Plane i lies at level i + 0.5: a level of 100.4 gives
        // 99.9, hence plane 99 as a lower bound and plane 100 as an upper one.
        if (left[axis] < right[axis]) {
            lPlane = std::floor(trueDelinearized(left[axis]) - 0.5);
            rPlane = std::ceil(trueDelinearized(right[axis]) - 0.5);
        } else {
            lPlane = std::ceil(trueDelinearized(left[axis]) - 0.5);
            rPlane = std::floor(trueDelinearized(right[axis]) - 0.5);
        }
        // The bounds run from -1 to 255, at most 256 apart, and eight halvings bring that down to
        // 1.
        for (int i = 0; i < 8; ++i) {
            if (std::abs(rPlane - lPlane) <= 1) break;
            // -1 and 255 are not valid indices into kCriticalPlanes, but the middle of two bounds
            // more than 1 apart is strictly between them, so it stays within 0 to 254. The break
            // above must therefore come first.
            const double mPlane = std::floor((lPlane + rPlane) / 2.0);
            const Vec3 mid = setCoordinate(left, kCriticalPlanes[static_cast<std::size_t>(mPlane)], right, axis);
            const double midHue = hueOf(mid);
            // The half that still contains the target hue is kept. Only left's hue has to be
            // tracked, because the test measures angles from there.
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rPlane = mPlane;
            } else {
                left = mid;
                leftHue = midHue;
                lPlane = mPlane;
            }
        }
    }
    // The ends now share a cell between boundaries on each axis, so their midpoint rounds to the
    // 8-bit colour of that cell.
    return {(left[0] + right[0]) / 2, (left[1] + right[1]) / 2, (left[2] + right[2]) / 2};
}

// Solves the compression formula for its input. A magnitude above 400 cannot come from the forward
// formula and would make the base negative; max turns that into 0, where the power would otherwise
// give NaN.
double inverseChromaticAdaptation(double adapted) {
    const double adaptedAbs = std::abs(adapted);
    const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// 0 when no in-gamut colour was found.
Argb findResultByJ(double hueRadians, double chroma, double y) {
    const ViewingConditions& vc = defaultViewingConditions();
    // A starting guess only: y = 25 gives 55 and y = 100 gives 110. The loop corrects it.
    double j = std::sqrt(y) * 11.0;
    // The parts that depend on hue and viewing conditions but not on j are computed once, ahead of
    // the loop.
    const double tInnerCoeff = 1 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    for (int round = 0; round < 5; ++round) {
        const double jNormalized = j / 100.0;
        // The chroma formula of cam16FromArgb solved for alpha. Zero chroma or zero lightness is
        // handled apart, to avoid dividing by zero.
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
        const double p2 = ac / vc.nbb;
        // The distance from the neutral axis in the a, b plane that yields t at this hue; a and b
        // then follow from its cosine and sine.
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        // The three linear equations for a, b and p2 in cam16FromArgb, solved for the compressed
        // responses. With a and b at 0 all three come out equal.
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 scaled{inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA),
                          inverseChromaticAdaptation(bA)};
        const Vec3 linrgb = multiply(scaled, kLinrgbFromScaledDiscount);
        // A negative component means the colour lies outside sRGB, so the search gives up and
        // solveToArgb turns to the bisection.
        if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0) return 0;
        const double fnj = kYFromLinrgb[0] * linrgb[0] + kYFromLinrgb[1] * linrgb[1] + kYFromLinrgb[2] * linrgb[2];
        if (fnj <= 0) return 0;
        // Done when the luminance is within 0.002 of the target; the fifth round accepts whatever
        // has been reached. The upper limit is tested only here, because an early guess may
        // overshoot 100 and still settle inside, and the extra 0.01 allows for rounding error.
        if (round == 4 || std::abs(fnj - y) < 0.002) {
            if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01) return 0;
            return argbFromLinrgb(linrgb);
        }
        // A Newton step that treats luminance as proportional to j squared, so the slope is 2 *
        // fnj / j. With j = 55, fnj = 30 and y = 25 the next j is 55 - 5 * 55 / 60, about 50.4.
        j = j - (fnj - y) * j / (2 * fnj);
    }
    return 0;
}

// The inverse of the Hct measurement, as near as 8-bit sRGB allows. Hue and tone have priority: a
// chroma beyond the gamut is reduced, not reported as an error.
Argb solveToArgb(double hueDegrees, double chroma, double lstar) {
    // Near black and white there is no room for chroma, and without chroma hue has no meaning, so
    // a grey of that tone is the answer. This also keeps the luminance passed on strictly between
    // 0 and 100, where the plane always cuts the cube.
    if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999) return argbFromLstar(lstar);
    const double hueRadians = sanitizeDegrees(hueDegrees) / 180 * kPi;
    const double y = yFromLstar(lstar);
    const Argb exact = findResultByJ(hueRadians, chroma, y);
    if (exact != 0) return exact;
    return argbFromLinrgb(bisectToLimit(y, hueRadians));
}

// ---------------------------------------------------------------------------------------
// Contrast between tones (WCAG ratio of relative luminances).

double ratioOfYs(double y1, double y2) {
    const double lighter = y1 > y2 ? y1 : y2;
    const double darker = lighter == y2 ? y1 : y2;
    // Luminance runs to 100 here, so the 0.05 of the WCAG formula becomes 5. White on black gives
    // 105 / 5 = 21, the highest ratio there is.
    return (lighter + 5.0) / (darker + 5.0);
}

// The clamp lets callers pass tones slightly out of range; the order of the arguments does not
// matter.
double ratioOfTones(double a, double b) {
    return ratioOfYs(yFromLstar(std::clamp(a, 0.0, 100.0)), yFromLstar(std::clamp(b, 0.0, 100.0)));
}

// The tone that is lighter than `tone` by `ratio`, or -1 when there is none.
double lighterTone(double tone, double ratio) {
    if (tone < 0.0 || tone > 100.0) return -1.0;
    const double darkY = yFromLstar(tone);
    // The contrast formula solved for the lighter luminance. It may exceed 100, and the range test
    // at the end then rejects the tone: tone 50 at ratio 4.5 needs a luminance of about 100.4, so
    // there is none.
    const double lightY = ratio * (darkY + 5.0) - 5.0;
    const double real = ratioOfYs(lightY, darkY);
    if (real < ratio && std::abs(real - ratio) > 0.04) return -1;
    // The added 0.4 leaves a margin over the exact ratio. Tone 20 at ratio 4.5 needs a luminance
    // of about 31, which is tone 62.5, and 62.9 is returned.
    const double value = lstarFromY(lightY) + 0.4;
    return value < 0 || value > 100 ? -1 : value;
}

double darkerTone(double tone, double ratio) {
    if (tone < 0.0 || tone > 100.0) return -1.0;
    const double lightY = yFromLstar(tone);
    const double darkY = ((lightY + 5.0) / ratio) - 5.0;
    const double real = ratioOfYs(lightY, darkY);
    if (real < ratio && std::abs(real - ratio) > 0.04) return -1;
    const double value = lstarFromY(darkY) - 0.4;
    return value < 0 || value > 100 ? -1 : value;
}

// When the ratio cannot be reached, white is the closest there is. The result may thus fall short
// of the ratio, and foregroundTone measures it again for that reason.
double lighterOrWhite(double tone, double ratio) {
    const double t = lighterTone(tone, ratio);
    return t < 0.0 ? 100.0 : t;
}

// The same fallback on the dark side, with black as the limit.
double darkerOrBlack(double tone, double ratio) {
    const double t = darkerTone(tone, ratio);
    return t < 0.0 ? 0.0 : t;
}

// Rounding comes first, so 59.4 counts as 59 and prefers light, while 59.5 counts as 60 and does
// not.
bool tonePrefersLightForeground(double tone) { return roundHalfUp(tone) < 60.0; }

// The tone with at least `ratio` against the background tone, on the side that reads best.
double foregroundTone(double bgTone, double ratio) {
    // Both candidates are measured after the fallback to white or black, so the ratios below are
    // what would really be reached.
    const double lighter = lighterOrWhite(bgTone, ratio);
    const double darker = darkerOrBlack(bgTone, ratio);
    const double lighterRatio = ratioOfTones(lighter, bgTone);
    const double darkerRatio = ratioOfTones(darker, bgTone);
    if (tonePrefersLightForeground(bgTone)) {
        // When both sides miss the ratio by nearly the same amount, the preferred light side is
        // kept. Background 50 at ratio 7 is not such a case: white reaches about 4.48 and black
        // about 4.68, a gap of 0.2, so black is chosen.
        const bool negligible =
            std::abs(lighterRatio - darkerRatio) < 0.1 && lighterRatio < ratio && darkerRatio < ratio;
        return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligible ? lighter : darker;
    }
    return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darker : lighter;
}

// ---------------------------------------------------------------------------------------
// Dynamic colour roles: each role takes a tone from one palette, then moves it until it
// has enough contrast against its background and keeps its distance from its partner.

struct ContrastCurve {
    // The values at contrast levels -1, 0, 0.5 and 1. Most curves hold contrast ratios, but the
    // surface rules use the same type for tones.
    double low, normal, medium, high;

    // Interpolates between the corner values and holds the end values outside -1 to 1, so any
    // level is accepted. For kText, level 0.25 lies halfway from 7 to 11 and gives 9.
    double at(double level) const {
        if (level <= -1.0) return low;
        if (level < 0.0) return lerp(low, normal, (level - (-1)) / 1);
        if (level < 0.5) return lerp(normal, medium, (level - 0) / 0.5);
        if (level < 1.0) return lerp(medium, high, (level - 0.5) / 0.5);
        return high;
    }
};

// The values are indices into SchemeInputs::palettes, so their order has to match the list filled
// in by tonalSpotScheme.
enum class PaletteId { primary, secondary, tertiary, neutral, neutralVariant, error };

// What the tone rules may depend on. The palettes are borrowed, so they must outlive this object.
struct SchemeInputs {
    bool dark;
    double contrast;
    std::array<const TonalPalette*, 6> palettes;

    const TonalPalette& palette(PaletteId id) const { return *palettes[static_cast<std::size_t>(id)]; }
};

// Says how roleA relates to roleB. With nearer, roleA is the one closer to the background; with
// lighter, it is the lighter one, which makes it the closer in light schemes and the farther in
// dark ones.
enum class Polarity { nearer, lighter };

struct ToneDeltaPair {
    Role roleA;
    Role roleB;
    // The least distance between the two tones, in L* units.
    double delta;
    Polarity polarity;
    // Decides whether both tones move when only the farther one falls in the range 50 to 59.
    bool stayTogether;
};

// Stands for the surface that is furthest from the foreground: surface_dim in light
// schemes, surface_bright in dark ones.
constexpr Role kHighestSurface = Role::count;

// One row of the role table. toneOf dereferences without checking, so a rule with a background
// also needs a curve, and a rule with a pair needs a background, while both partners need curves.
struct RoleRule {
    PaletteId palette;
    double (*tone)(const SchemeInputs&);
    bool isBackground = false;
    std::optional<Role> background;
    std::optional<Role> secondBackground;
    std::optional<ContrastCurve> curve;
    std::optional<ToneDeltaPair> pair;
};

using T = const SchemeInputs&;

double lightDark(T s, double light, double dark) { return s.dark ? dark : light; }

// Contrast ratios over the four levels; 21 is attainable only by black and white.
constexpr ContrastCurve kText{4.5, 7, 11, 21};
constexpr ContrastCurve kAccent{3, 4.5, 7, 7};
constexpr ContrastCurve kOnContainer{3, 4.5, 7, 11};
// A ratio of 1 is met by any two tones, so up to the normal level containers keep their starting
// tone whatever the background.
constexpr ContrastCurve kContainer{1, 1, 3, 4.5};

// Both partners store this same pair, with the container as the one nearer the background, so
// toneOf reaches the same two tones whichever it is asked for.
constexpr ToneDeltaPair containerPair(Role container, Role accent) {
    return ToneDeltaPair{container, accent, 10, Polarity::nearer, false};
}
// The dim variant must stay 10 darker in light and dark schemes alike, so the pair is tied to
// lightness and not to the distance from the background.
constexpr ToneDeltaPair fixedPair(Role fixed, Role fixedDim) {
    return ToneDeltaPair{fixed, fixedDim, 10, Polarity::lighter, true};
}

// The rows are found by the numeric value of Role, so a role added or moved there must be added or
// moved here and in kRoleNames. A missing row would leave a null tone function at the end of the
// table.
const std::array<RoleRule, kRoleCount>& roleRules() {
    using R = Role;
    using P = PaletteId;
    // clang-format off
    static const std::array<RoleRule, kRoleCount> rules{{
        {P::primary, [](T s) { return s.palette(P::primary).keyColor().tone(); }},
        {P::secondary, [](T s) { return s.palette(P::secondary).keyColor().tone(); }},
        {P::tertiary, [](T s) { return s.palette(P::tertiary).keyColor().tone(); }},
        {P::neutral, [](T s) { return s.palette(P::neutral).keyColor().tone(); }},
        {P::neutralVariant, [](T s) { return s.palette(P::neutralVariant).keyColor().tone(); }},
        // background, on_background
        {P::neutral, [](T s) { return lightDark(s, 98, 6); }, true},
        {P::neutral, [](T s) { return lightDark(s, 10, 90); }, false, R::background, {}, ContrastCurve{3, 3, 4.5, 7}},
        // surfaces
        {P::neutral, [](T s) { return lightDark(s, 98, 6); }, true},
        {P::neutral, [](T s) { return s.dark ? 6 : ContrastCurve{87, 87, 80, 75}.at(s.contrast); }, true},
        {P::neutral, [](T s) { return s.dark ? ContrastCurve{24, 24, 29, 34}.at(s.contrast) : 98; }, true},
        {P::neutral, [](T s) { return s.dark ? ContrastCurve{4, 4, 2, 0}.at(s.contrast) : 100; }, true},
        {P::neutral,
         [](T s) { return (s.dark ? ContrastCurve{10, 10, 11, 12} : ContrastCurve{96, 96, 96, 95}).at(s.contrast); },
         true},
        {P::neutral,
         [](T s) { return (s.dark ? ContrastCurve{12, 12, 16, 20} : ContrastCurve{94, 94, 92, 90}).at(s.contrast); },
         true},
        {P::neutral,
         [](T s) { return (s.dark ? ContrastCurve{17, 17, 21, 25} : ContrastCurve{92, 92, 88, 85}).at(s.contrast); },
         true},
        {P::neutral,
         [](T s) { return (s.dark ? ContrastCurve{22, 22, 26, 30} : ContrastCurve{90, 90, 84, 80}).at(s.contrast); },
         true},
        // on_surface, surface_variant, on_surface_variant
        {P::neutral, [](T s) { return lightDark(s, 10, 90); }, false, kHighestSurface, {}, kText},
        {P::neutralVariant, [](T s) { return lightDark(s, 90, 30); }, true},
        {P::neutralVariant, [](T s) { return lightDark(s, 30, 80); }, false, kHighestSurface, {}, kOnContainer},
        // inverse_surface, inverse_on_surface
        {P::neutral, [](T s) { return lightDark(s, 20, 90); }},
        {P::neutral, [](T s) { return lightDark(s, 95, 20); }, false, R::inverseSurface, {}, kText},
        // outline, outline_variant
        {P::neutralVariant, [](T s) { return lightDark(s, 50, 60); }, false, kHighestSurface, {},
         ContrastCurve{1.5, 3, 4.5, 7}},
        {P::neutralVariant, [](T s) { return lightDark(s, 80, 30); }, false, kHighestSurface, {}, kContainer},
        // shadow, scrim, surface_tint
        {P::neutral, [](T) { return 0.0; }},
        {P::neutral, [](T) { return 0.0; }},
        {P::primary, [](T s) { return lightDark(s, 40, 80); }, true},
        // primary group
        {P::primary, [](T s) { return lightDark(s, 40, 80); }, true, kHighestSurface, {}, kAccent,
         containerPair(R::primaryContainer, R::primary)},
        {P::primary, [](T s) { return lightDark(s, 100, 20); }, false, R::primary, {}, kText},
        {P::primary, [](T s) { return lightDark(s, 90, 30); }, true, kHighestSurface, {}, kContainer,
         containerPair(R::primaryContainer, R::primary)},
        {P::primary, [](T s) { return lightDark(s, 30, 90); }, false, R::primaryContainer, {}, kOnContainer},
        {P::primary, [](T s) { return lightDark(s, 80, 40); }, false, R::inverseSurface, {}, kAccent},
        // secondary group
        {P::secondary, [](T s) { return lightDark(s, 40, 80); }, true, kHighestSurface, {}, kAccent,
         containerPair(R::secondaryContainer, R::secondary)},
        {P::secondary, [](T s) { return lightDark(s, 100, 20); }, false, R::secondary, {}, kText},
        {P::secondary, [](T s) { return lightDark(s, 90, 30); }, true, kHighestSurface, {}, kContainer,
         containerPair(R::secondaryContainer, R::secondary)},
        {P::secondary, [](T s) { return lightDark(s, 30, 90); }, false, R::secondaryContainer, {}, kOnContainer},
        // tertiary group
        {P::tertiary, [](T s) { return lightDark(s, 40, 80); }, true, kHighestSurface, {}, kAccent,
         containerPair(R::tertiaryContainer, R::tertiary)},
        {P::tertiary, [](T s) { return lightDark(s, 100, 20); }, false, R::tertiary, {}, kText},
        {P::tertiary, [](T s) { return lightDark(s, 90, 30); }, true, kHighestSurface, {}, kContainer,
         containerPair(R::tertiaryContainer, R::tertiary)},
        {P::tertiary, [](T s) { return lightDark(s, 30, 90); }, false, R::tertiaryContainer, {}, kOnContainer},
        // error group
        {P::error, [](T s) { return lightDark(s, 40, 80); }, true, kHighestSurface, {}, kAccent,
         containerPair(R::errorContainer, R::error)},
        {P::error, [](T s) { return lightDark(s, 100, 20); }, false, R::error, {}, kText},
        {P::error, [](T s) { return lightDark(s, 90, 30); }, true, kHighestSurface, {}, kContainer,
         containerPair(R::errorContainer, R::error)},
        {P::error, [](T s) { return lightDark(s, 30, 90); }, false, R::errorContainer, {}, kOnContainer},
        // fixed colours: the same in light and dark schemes
        {P::primary, [](T) { return 90.0; }, true, kHighestSurface, {}, kContainer,
         fixedPair(R::primaryFixed, R::primaryFixedDim)},
        {P::primary, [](T) { return 80.0; }, true, kHighestSurface, {}, kContainer,
         fixedPair(R::primaryFixed, R::primaryFixedDim)},
        {P::primary, [](T) { return 10.0; }, false, R::primaryFixedDim, R::primaryFixed, kText},
        {P::primary, [](T) { return 30.0; }, false, R::primaryFixedDim, R::primaryFixed, kOnContainer},
        {P::secondary, [](T) { return 90.0; }, true, kHighestSurface, {}, kContainer,
         fixedPair(R::secondaryFixed, R::secondaryFixedDim)},
        {P::secondary, [](T) { return 80.0; }, true, kHighestSurface, {}, kContainer,
         fixedPair(R::secondaryFixed, R::secondaryFixedDim)},
        {P::secondary, [](T) { return 10.0; }, false, R::secondaryFixedDim, R::secondaryFixed, kText},
        {P::secondary, [](T) { return 30.0; }, false, R::secondaryFixedDim, R::secondaryFixed, kOnContainer},
        {P::tertiary, [](T) { return 90.0; }, true, kHighestSurface, {}, kContainer,
         fixedPair(R::tertiaryFixed, R::tertiaryFixedDim)},
        {P::tertiary, [](T) { return 80.0; }, true, kHighestSurface, {}, kContainer,
         fixedPair(R::tertiaryFixed, R::tertiaryFixedDim)},
        {P::tertiary, [](T) { return 10.0; }, false, R::tertiaryFixedDim, R::tertiaryFixed, kText},
        {P::tertiary, [](T) { return 30.0; }, false, R::tertiaryFixedDim, R::tertiaryFixed, kOnContainer},
    }};
    // clang-format on
    return rules;
}

// kHighestSurface is a marker without a row of its own and has to pass through resolveBackground
// first.
const RoleRule& ruleOf(Role role) { return roleRules()[static_cast<std::size_t>(role)]; }

Role resolveBackground(Role role, const SchemeInputs& s) {
    if (role == kHighestSurface) return s.dark ? Role::surfaceBright : Role::surfaceDim;
    return role;
}

// Finds a role's final tone, calling itself for the tone of the background. The recursion ends at
// roles without a background: on_primary leads to primary, then to surface_dim or surface_bright.
// A cycle among backgrounds in the table would never end.
double toneOf(Role role, const SchemeInputs& s) {
    const RoleRule& rule = ruleOf(role);
    const bool decreasingContrast = s.contrast < 0;

    // Partners are worked out together. In a light scheme at level 0, surface_dim is 87;
    // primary_container starts at 90 and needs a ratio of 1, primary starts at 40 and has 4.62
    // against the 4.5 needed, so both keep their tones.
    if (rule.pair) {
        const ToneDeltaPair& pair = *rule.pair;
        const double bgTone = toneOf(resolveBackground(*rule.background, s), s);
        const bool aIsNearer = pair.polarity == Polarity::nearer || !s.dark;
        const Role nearer = aIsNearer ? pair.roleA : pair.roleB;
        const Role farther = aIsNearer ? pair.roleB : pair.roleA;
        const RoleRule& nearRule = ruleOf(nearer);
        const RoleRule& farRule = ruleOf(farther);
        // The direction away from the background: up in dark schemes, down in light ones.
        // Multiplying a difference by it makes the distance positive when the farther role really
        // is farther out.
        const double expansionDir = s.dark ? 1 : -1;
        const double delta = pair.delta;
        const double nContrast = nearRule.curve->at(s.contrast);
        const double fContrast = farRule.curve->at(s.contrast);

        const double nInitial = nearRule.tone(s);
        double nTone = ratioOfTones(bgTone, nInitial) >= nContrast ? nInitial : foregroundTone(bgTone, nContrast);
        const double fInitial = farRule.tone(s);
        double fTone = ratioOfTones(bgTone, fInitial) >= fContrast ? fInitial : foregroundTone(bgTone, fContrast);
        // Below the normal level a starting tone may have more contrast than wanted, so it is
        // dropped for one that just meets the ratio. At level -1 in a light scheme, a container
        // needs 1 against tone 87 and gets 86.6.
        if (decreasingContrast) {
            nTone = foregroundTone(bgTone, nContrast);
            fTone = foregroundTone(bgTone, fContrast);
        }

        // Keep the two at least `delta` apart, moving the farther one first.
        if ((fTone - nTone) * expansionDir < delta) {
            // The farther tone may hit 0 or 100 before the gap is reached; then the nearer one
            // gives way. In a light scheme with nTone 5 and delta 10, fTone stops at 0 and nTone
            // moves to 10.
            fTone = std::clamp(nTone + delta * expansionDir, 0.0, 100.0);
            if ((fTone - nTone) * expansionDir < delta) nTone = std::clamp(fTone - delta * expansionDir, 0.0, 100.0);
        }

        // Tones 50..59 are neither light nor dark enough for any foreground: step out of them.
        auto avoidMiddle = [&] {
            if (expansionDir > 0) {
                // The nearer tone goes just past the band in the direction away from the
                // background, and the farther one follows if needed to keep the gap: at least 70
                // here, at most 39 in the light case.
                nTone = 60;
                fTone = std::max(fTone, nTone + delta * expansionDir);
            } else {
                nTone = 49;
                fTone = std::min(fTone, nTone + delta * expansionDir);
            }
        };
        if (50 <= nTone && nTone < 60) {
            avoidMiddle();
        } else if (50 <= fTone && fTone < 60) {
            if (pair.stayTogether) {
                avoidMiddle();
            } else {
                // Only the farther tone moves, away from the nearer, so the gap can only grow. At
                // level -1 in a light scheme primary comes out near 51.4 and is set to 49.
                fTone = expansionDir > 0 ? 60 : 49;
            }
        }
        // The partner's tone is discarded; it is worked out again from the same inputs when that
        // role is asked for.
        return role == nearer ? nTone : fTone;
    }

    double answer = rule.tone(s);
    // Without a background there is nothing to contrast with, so the starting tone stands; this
    // covers surfaces, key colours, shadow and scrim.
    if (!rule.background) return answer;

    const double bgTone = toneOf(resolveBackground(*rule.background, s), s);
    const double desired = rule.curve->at(s.contrast);
    if (ratioOfTones(bgTone, answer) < desired) answer = foregroundTone(bgTone, desired);
    // As with pairs, a reduced level replaces a starting tone that has more contrast than wanted.
    if (decreasingContrast) answer = foregroundTone(bgTone, desired);
    if (rule.isBackground && 50 <= answer && answer < 60) answer = ratioOfTones(49, bgTone) >= desired ? 49 : 60;

    // Text on the fixed colours has to read on both the normal and the dim variant. At level 0,
    // on_primary_fixed is 10 against backgrounds of 80 and 90 and exceeds the 7 needed on both, so
    // it stays.
    if (rule.secondBackground) {
        const double bgTone1 = bgTone;
        const double bgTone2 = toneOf(resolveBackground(*rule.secondBackground, s), s);
        const double upper = std::max(bgTone1, bgTone2);
        const double lower = std::min(bgTone1, bgTone2);
        if (ratioOfTones(upper, answer) >= desired && ratioOfTones(lower, answer) >= desired) return answer;
        // A light tone is measured against the lighter background and a dark one against the
        // darker, since those are the harder cases; meeting them meets the other background too.
        const double lightOption = lighterTone(upper, desired);
        const double darkOption = darkerTone(lower, desired);
        const int available = (lightOption != -1 ? 1 : 0) + (darkOption != -1 ? 1 : 0);
        if (tonePrefersLightForeground(bgTone1) || tonePrefersLightForeground(bgTone2)) {
            return lightOption < 0 ? 100 : lightOption;
        }
        // If just one side can reach the ratio it is used; otherwise dark is preferred, with black
        // standing in when neither side can.
        if (available == 1) return lightOption != -1 ? lightOption : darkOption;
        return darkOption < 0 ? 0 : darkOption;
    }
    return answer;
}

}  // namespace

// ---------------------------------------------------------------------------------------

double yFromLstar(double lstar) { return 100.0 * labInvf((lstar + 16.0) / 116.0); }

// The inverse of yFromLstar, with y from 0 to 100: 100 gives 100, and about 18.42 gives 50.
double lstarFromY(double y) { return labF(y / 100.0) * 116.0 - 16.0; }

// Only the middle row of the XYZ product matters, since L* depends on luminance alone.
double lstarFromArgb(Argb argb) {
    const Vec3 linear{linearized(red(argb)), linearized(green(argb)), linearized(blue(argb))};
    const double y = multiply(linear, kSrgbToXyz)[1];
    return 116.0 * labF(y / 100.0) - 16.0;
}

// The grey of the given tone: L* 50 has a luminance of 18.42, which gives level 119 in each
// channel.
Argb argbFromLstar(double lstar) {
    const int component = delinearized(yFromLstar(lstar));
    return argbFromRgb(component, component, component);
}

// Hue, chroma and tone are measured from the finished colour, so they describe what is shown and
// not what was asked for.
Hct::Hct(Argb argb) : argb_(argb) {
    const HueChroma cam = cam16FromArgb(argb);
    hue_ = cam.hue;
    chroma_ = cam.chroma;
    tone_ = lstarFromArgb(argb);
}

// Chroma may come back lower than requested when the gamut is too narrow.
// TonalPalette::fromHueAndChroma relies on this to find the limit at each tone.
Hct Hct::from(double hue, double chroma, double tone) { return Hct(solveToArgb(hue, chroma, tone)); }

Hct Hct::fromArgb(Argb argb) { return Hct(argb); }

// The palette keeps the requested hue and chroma apart from the key colour, whose measured values
// may differ slightly.
TonalPalette::TonalPalette(double hue, double chroma, Hct keyColor) : hue_(hue), chroma_(chroma), keyColor_(keyColor) {}

TonalPalette TonalPalette::fromHueAndChroma(double hue, double chroma) {
    // Binary search over whole tones for the one nearest 50 whose gamut still reaches the
    // requested chroma; the gamut's chroma limit rises and then falls with tone.
    constexpr double kMaxChroma = 200.0;
    constexpr int kPivot = 50;
    // Lets a tone count as sufficient when its chroma falls short by no more than a hundredth, as
    // 8-bit colours rarely hit a value exactly.
    constexpr double kEpsilon = 0.01;
    std::array<std::optional<double>, 102> cache;
    auto maxChroma = [&](int tone) {
        auto& slot = cache[static_cast<std::size_t>(tone)];
        // Asking for 200 makes the solver return the most chroma it can at this tone. Each miss
        // costs a full solve, and neighbouring steps ask for the same tones, hence the cache.
        if (!slot) slot = Hct::from(hue, kMaxChroma, tone).chroma();
        return *slot;
    };
    int lower = 0;
    int upper = 100;
    while (lower < upper) {
        const int mid = (lower + upper) / 2;
        // Comparing two neighbouring tones tells on which side of the peak mid lies. mid is at
        // most 99 here, so mid + 1 stays within the tone range.
        const bool ascending = maxChroma(mid) < maxChroma(mid + 1);
        const bool sufficient = maxChroma(mid) >= chroma - kEpsilon;
        if (sufficient) {
            // When mid will do, the end farther from 50 is pulled in. If each tone tried is
            // sufficient, 0..100 becomes 50..100, then 50..75 and so on down to 50.
            if (std::abs(lower - kPivot) < std::abs(upper - kPivot)) {
                upper = mid;
            } else {
                // With two neighbouring tones left, mid equals lower, and assigning it would
                // change nothing and loop for ever.
                if (lower == mid) return TonalPalette(hue, chroma, Hct::from(hue, chroma, lower));
                lower = mid;
            }
        } else if (ascending) {
            // Too little chroma on the rising side means that mid and everything below it are out,
            // so the search moves up towards the peak; on the falling side it moves down.
            lower = mid + 1;
        } else {
            upper = mid;
        }
    }
    return TonalPalette(hue, chroma, Hct::from(hue, chroma, lower));
}

// Solves afresh from the stored hue and chroma, so very light or dark tones carry less chroma than
// the palette's nominal value.
Argb TonalPalette::tone(double tone) const { return solveToArgb(hue_, chroma_, tone); }

// Indexed by Role, in the same order as the rows of roleRules.
const std::array<std::string_view, kRoleCount> kRoleNames{
    "primary_palette_key_color",
    "secondary_palette_key_color",
    "tertiary_palette_key_color",
    "neutral_palette_key_color",
    "neutral_variant_palette_key_color",
    "background",
    "on_background",
    "surface",
    "surface_dim",
    "surface_bright",
    "surface_container_lowest",
    "surface_container_low",
    "surface_container",
    "surface_container_high",
    "surface_container_highest",
    "on_surface",
    "surface_variant",
    "on_surface_variant",
    "inverse_surface",
    "inverse_on_surface",
    "outline",
    "outline_variant",
    "shadow",
    "scrim",
    "surface_tint",
    "primary",
    "on_primary",
    "primary_container",
    "on_primary_container",
    "inverse_primary",
    "secondary",
    "on_secondary",
    "secondary_container",
    "on_secondary_container",
    "tertiary",
    "on_tertiary",
    "tertiary_container",
    "on_tertiary_container",
    "error",
    "on_error",
    "error_container",
    "on_error_container",
    "primary_fixed",
    "primary_fixed_dim",
    "on_primary_fixed",
    "on_primary_fixed_variant",
    "secondary_fixed",
    "secondary_fixed_dim",
    "on_secondary_fixed",
    "on_secondary_fixed_variant",
    "tertiary_fixed",
    "tertiary_fixed_dim",
    "on_tertiary_fixed",
    "on_tertiary_fixed_variant",
};

// Builds the palettes from the seed's hue alone; its chroma and tone do not affect the result.
ColorScheme tonalSpotScheme(Argb seed, bool dark, double contrastLevel) {
    const Hct source = Hct::fromArgb(seed);
    const TonalPalette primary = TonalPalette::fromHueAndChroma(source.hue(), 36.0);
    const TonalPalette secondary = TonalPalette::fromHueAndChroma(source.hue(), 16.0);
    // The sum may pass 360 and is brought back: a source hue of 330 gives 30.
    const TonalPalette tertiary = TonalPalette::fromHueAndChroma(sanitizeDegrees(source.hue() + 60.0), 24.0);
    const TonalPalette neutral = TonalPalette::fromHueAndChroma(source.hue(), 6.0);
    const TonalPalette neutralVariant = TonalPalette::fromHueAndChroma(source.hue(), 8.0);
    // Fixed hue and chroma, so the error colours do not follow the seed.
    const TonalPalette error = TonalPalette::fromHueAndChroma(25.0, 84.0);
    // The pointers refer to the local palettes above, which is sound because inputs is not used
    // after this function returns. Their order is that of PaletteId.
    const SchemeInputs inputs{
        dark, contrastLevel, {&primary, &secondary, &tertiary, &neutral, &neutralVariant, &error}};

    ColorScheme scheme;
    scheme.seed = seed;
    scheme.dark = dark;
    for (std::size_t i = 0; i < kRoleCount; ++i) {
        const Role role = static_cast<Role>(i);
        // The tone comes from the contrast rules and the hue and chroma from the role's own
        // palette: in a light scheme at level 0, primary is the primary palette at tone 40.
        scheme[role] = inputs.palette(ruleOf(role).palette).tone(toneOf(role, inputs));
    }
    return scheme;
}

}  // namespace quorvel::material
