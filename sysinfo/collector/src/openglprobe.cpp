/*
 * Copies the readings of one OpenGL probe into the SystemInfo keys. probeOpenGl asks the probe for
 * readings and passes them to writeOpenGlReadings, which writes the optional strings first and
 * then the numeric limits under names taken from one table. A probe that returns no readings
 * leaves the OpenGL keys unwritten.
 */
#include <sysinfo/collector/openglprobe.h>

#include <sysinfo/systeminfo.h>
#include <sysinfo/systeminfokeys.h>

namespace K = SystemInfoKeys;

namespace {

// The position here is the index into GlReadings::limits, so both must keep the same order; an
// entry moved alone would put values under the wrong keys.
constexpr const char* kLimitNames[glprobe::kLimitCount] = {
    K::kGlAliasedLineWidthMin,        K::kGlAliasedLineWidthMax,
    K::kGlAliasedPointSizeMin,        K::kGlAliasedPointSizeMax,
    K::kGlAlphaBits,                  K::kGlStencilBits,
    K::kGlRedBits,                    K::kGlGreenBits,
    K::kGlBlueBits,                   K::kGlMaxTextureSize,
    K::kGlMaxViewportWidth,           K::kGlMaxViewportHeight,
    K::kGlNumCompressedTextureFormats, K::kGlMaxCombinedTextureImageUnits,
    K::kGlMaxCubeMapTextureSize,      K::kGlMaxFragmentUniformVectors,
    K::kGlMaxRenderbufferSize,        K::kGlMaxVaryingVectors,
    K::kGlMaxVertexAttribs,           K::kGlMaxVertexTextureImageUnits,
    K::kGlMaxVertexUniformVectors,    K::kGlMaxTextureImageUnits,
};

}  // namespace

const char* const* openGlLimitNames()
{
    return kLimitNames;
}

std::string openGlVersionText(const std::string& version)
{
    // "4.6.0" becomes "OpenGL - 4.6.0"; text that already contains the word is kept, so the prefix
    // is not doubled.
    if (version.find("OpenGL") != std::string::npos)
        return version;
    return "OpenGL - " + version;
}

void writeOpenGlReadings(SystemInfo& info, const glprobe::GlReadings& r)
{
    info.setString(K::kApiGlName, K::kApiGlNameValue);
    if (r.vendor)
        info.setString(K::kGlFeatureVendor, *r.vendor);
    if (r.renderer) {
        info.setString(K::kGlFeatureRenderer, *r.renderer);
        info.setString(K::kApi3dMajor, *r.renderer);
    }
    if (r.version) {
        info.setString(K::kGlFeatureVersion, *r.version);
        info.setString(K::kApi3dMinor, *r.version);
        info.setString(K::kApiGlVersion, openGlVersionText(*r.version));
    }
    if (r.extensions)
        info.setString(K::kGlFeatureExtensions, *r.extensions);
    for (size_t i = 0; i < glprobe::kLimitCount; ++i)
        info.setInt(std::string(K::kGlFeaturesPrefix) + kLimitNames[i], r.limits[i]);
}

void probeOpenGl(SystemInfo& info, glprobe::Probe& probe)
{
    const auto readings = probe.read();
    if (readings)
        writeOpenGlReadings(info, *readings);
}
