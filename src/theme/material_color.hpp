// Material 3 colour: the HCT colour space (hue and chroma from CAM16, tone from CIE L*),
// tonal palettes, and the tonal-spot colour scheme generated from one seed colour.
//
// The numbers follow the Material colour utilities exactly (same viewing conditions, same
// solver, same contrast rules), so a scheme computed here equals the one the Material
// tools compute for the same seed, role for role.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvel::material {

// 0xAARRGGBB.
using Argb = std::uint32_t;

// L* (0..100) of an sRGB colour, and the grey of a given L*.
double lstarFromArgb(Argb argb);
double yFromLstar(double lstar);
double lstarFromY(double y);
Argb argbFromLstar(double lstar);

// A colour as hue (degrees, CAM16), chroma (CAM16) and tone (L*). Always holds a real sRGB
// colour: asking for an out-of-gamut combination gives the closest displayable one, with
// the hue and tone kept and the chroma reduced.
class Hct {
public:
    static Hct from(double hue, double chroma, double tone);
    static Hct fromArgb(Argb argb);

    double hue() const { return hue_; }
    double chroma() const { return chroma_; }
    double tone() const { return tone_; }
    Argb argb() const { return argb_; }

private:
    explicit Hct(Argb argb);
    Argb argb_;
    double hue_;
    double chroma_;
    double tone_;
};

// Every tone (0..100) of one hue at one chroma.
class TonalPalette {
public:
    static TonalPalette fromHueAndChroma(double hue, double chroma);

    double hue() const { return hue_; }
    double chroma() const { return chroma_; }
    // The palette's most representative colour: the requested chroma at the tone nearest 50
    // that can carry it.
    const Hct& keyColor() const { return keyColor_; }
    Argb tone(double tone) const;

private:
    TonalPalette(double hue, double chroma, Hct keyColor);
    double hue_;
    double chroma_;
    Hct keyColor_;
};

// The colour roles of a Material 3 scheme, in the order of kRoleNames.
enum class Role : std::size_t {
    primaryPaletteKeyColor,
    secondaryPaletteKeyColor,
    tertiaryPaletteKeyColor,
    neutralPaletteKeyColor,
    neutralVariantPaletteKeyColor,
    background,
    onBackground,
    surface,
    surfaceDim,
    surfaceBright,
    surfaceContainerLowest,
    surfaceContainerLow,
    surfaceContainer,
    surfaceContainerHigh,
    surfaceContainerHighest,
    onSurface,
    surfaceVariant,
    onSurfaceVariant,
    inverseSurface,
    inverseOnSurface,
    outline,
    outlineVariant,
    shadow,
    scrim,
    surfaceTint,
    primary,
    onPrimary,
    primaryContainer,
    onPrimaryContainer,
    inversePrimary,
    secondary,
    onSecondary,
    secondaryContainer,
    onSecondaryContainer,
    tertiary,
    onTertiary,
    tertiaryContainer,
    onTertiaryContainer,
    error,
    onError,
    errorContainer,
    onErrorContainer,
    primaryFixed,
    primaryFixedDim,
    onPrimaryFixed,
    onPrimaryFixedVariant,
    secondaryFixed,
    secondaryFixedDim,
    onSecondaryFixed,
    onSecondaryFixedVariant,
    tertiaryFixed,
    tertiaryFixedDim,
    onTertiaryFixed,
    onTertiaryFixedVariant,
    count
};

inline constexpr std::size_t kRoleCount = static_cast<std::size_t>(Role::count);

// Snake-case names of the roles ("primary_container"), indexed by Role.
extern const std::array<std::string_view, kRoleCount> kRoleNames;

class ColorScheme {
public:
    Argb operator[](Role role) const { return colors_[static_cast<std::size_t>(role)]; }
    Argb& operator[](Role role) { return colors_[static_cast<std::size_t>(role)]; }

    Argb seed = 0;
    bool dark = false;

private:
    std::array<Argb, kRoleCount> colors_{};
};

// The tonal-spot scheme: a calm primary at chroma 36 on the seed's hue, muted secondary
// and neutrals on the same hue, a tertiary 60 degrees round the hue wheel. contrastLevel
// runs from -1 (reduced) over 0 (standard) to 1 (high).
ColorScheme tonalSpotScheme(Argb seed, bool dark = false, double contrastLevel = 0.0);

}  // namespace quorvel::material
