#pragma once

#include <string>

#include <glprobe/glprobe.h>

class SystemInfo;

// Reads the default OpenGL driver through the probe and writes "api/gl/..." and "api/3d/...";
// writes nothing when no context could be made current.
void probeOpenGl(SystemInfo& info, glprobe::Probe& probe);

// The keys of one reading: "api/gl/name", the strings the driver returned (with "api/3d/major",
// "api/3d/minor" and "api/gl/version"), then the 22 limits.
void writeOpenGlReadings(SystemInfo& info, const glprobe::GlReadings& readings);

// "api/gl/version": the version text, preceded by "OpenGL - " unless it contains "OpenGL".
std::string openGlVersionText(const std::string& version);

// The key segment of each limit, in the order of glprobe::GlReadings::limits.
const char* const* openGlLimitNames();
