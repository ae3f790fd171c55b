/*
 * Fixes the spelling of the machine description's keys, and of some of its values, in compile-time
 * constants, so that code storing an entry and code looking it up use the same bytes. A whole key
 * goes straight to SystemInfo; a family, an index and a sub-key are joined at run time by
 * indexedKey() or, for OpenCL, by the three composers declared near the end. Arrays gather related
 * keys into lists to loop over, some of them grouped by the type of the stored value. The
 * static_asserts at the bottom compare joined keys with their parts and pin the lengths of several
 * lists, so a slip there stops the build.
 */
#pragma once

#include <cstddef>
#include <string>

// The key list of the machine description. Every writer and reader of the document takes its keys
// from here, because the key texts are also the member names exchanged with the benchmark
// service and must match letter for letter.
//
// Three kinds of constant:
//   - family prefixes ("display", "api/cl"), joined to a sub-key with "/" (plain families) or with
//     "/<index>/" (indexed families, see indexedKey());
//   - sub-keys ("res/x", "platform_count");
//   - whole keys ("battery/level").
// Every whole key is checked at compile time against its family and sub-key.
namespace SystemInfoKeys {

// ---- Family prefixes ----------------------------------------------------------------------------
inline constexpr char kWmi[] = "wmi";  // whole key: "ERROR" when the computer-system query failed
// The prefixes carry no trailing slash, because the joining code adds it: indexedKey("display", 0,
// "res/x") gives "display/0/res/x". A slash added here would be doubled in every composed key, and
// the lookup would miss.
inline constexpr char kDevice[] = "device";
inline constexpr char kOs[] = "os";
inline constexpr char kDisplay[] = "display";    // indexed
inline constexpr char kCpu[] = "cpu";            // indexed
inline constexpr char kGpu[] = "gpu";            // indexed
inline constexpr char kMemory[] = "memory";
inline constexpr char kStorage[] = "storage";    // indexed
inline constexpr char kCamera[] = "camera";      // indexed
inline constexpr char kBattery[] = "battery";
inline constexpr char kFeatures[] = "features";
// A family may itself contain a slash. "api/3d" and "api/gl" are separate families that merely
// share their first four bytes, so a walk over the prefix "api/" meets the entries of both.
inline constexpr char kApi3d[] = "api/3d";
inline constexpr char kApiGl[] = "api/gl";
inline constexpr char kApiCl[] = "api/cl";
inline constexpr char kApiDx[] = "api/dx";
inline constexpr char kApiEgl[] = "api/egl";
inline constexpr char kChipset[] = "chipset";
// This text serves twice: as the family of "server/not_supported" and as the sub-key in
// "features/server", where the check at the end of the header joins it to kFeatures. Changing it
// affects both.
inline constexpr char kServer[] = "server";
inline constexpr char kAppInfo[] = "appinfo";

// ---- Sub-keys shared by several families ---------------------------------------------------------
inline constexpr char kMajor[] = "major";  // first line of a family's (or an index's) row
// SystemInfoFormatter prefers a ready-made text under this sub-key or kMajor to one it composes
// from the detailed keys, so storing an entry here replaces the composed line.
inline constexpr char kMinor[] = "minor";  // second line
// Readers need the count to visit rows in numeric order, because the map sorts keys byte-wise and
// would deliver "cpu/10/name" before "cpu/2/name".
inline constexpr char kCount[] = "count";  // how many indexes an indexed family fills
// The same text is declared again as kClPlatformName and kClDevName for the OpenCL levels. The
// constants are independent, so changing one leaves the others as they are.
inline constexpr char kName[] = "name";
inline constexpr char kVersion[] = "version";
inline constexpr char kType[] = "type";
inline constexpr char kSize[] = "size";
// A sub-key may hold a slash of its own. It is joined as one piece, and SystemInfo gives the slash
// no meaning, so "res/x" needs no special handling.
inline constexpr char kResX[] = "res/x";
inline constexpr char kResY[] = "res/y";
inline constexpr char kDpiX[] = "dpi/x";
inline constexpr char kDpiY[] = "dpi/y";
inline constexpr char kDiagonal[] = "diagonal";
inline constexpr char kCores[] = "cores";
inline constexpr char kThreads[] = "threads";
inline constexpr char kFrequency[] = "frequency";
inline constexpr char kCpuFeatures[] = "features";  // cpu/{i}/features: not used
inline constexpr char kVendor[] = "vendor";
inline constexpr char kIds[] = "ids";
inline constexpr char kGpuMemory[] = "memory";  // gpu/{i}/memory: not used
inline constexpr char kPcie[] = "pcie";         // gpu/{i}/pcie: not used
inline constexpr char kIsRemovable[] = "is/removable";  // storage/{i}/is/removable: not used

// ---- Status and device -------------------------------------------------------------------------
inline constexpr char kWmiError[] = "ERROR";  // value of kWmi
// These joined forms repeat the family and sub-key texts because character arrays cannot be
// concatenated with + at compile time. The static_asserts below keep the copies in step with
// kDevice, kName, kMajor and kMinor.
inline constexpr char kDeviceName[] = "device/name";
inline constexpr char kDeviceMajor[] = "device/major";
inline constexpr char kDeviceMinor[] = "device/minor";
inline constexpr char kDeviceId[] = "device/id";  // only its presence is tested
// This text and the model name below are values that an entry may hold, not keys.
inline constexpr char kNotAvailable[] = "N/A";
inline constexpr char kPlaceholderModel[] = "System Product Name";

// ---- Operating system ----------------------------------------------------------------------------
inline constexpr char kOsName[] = "os/name";
inline constexpr char kOsBuild[] = "os/build";
inline constexpr char kOsMajor[] = "os/major";
inline constexpr char kOsMinor[] = "os/minor";
inline constexpr char kOsArch[] = "os/arch";
inline constexpr char kOsShort[] = "os/short";
inline constexpr char kOsFingerprint[] = "os/fingerprint";  // not used
inline constexpr char kOsRelease[] = "os/release";          // not used
// The upper-case tail belongs to the key itself. Keys are compared byte by byte, so its case and
// underscores must stay exactly as they are.
inline constexpr char kOsBuildModel[] = "os/build_details/XQKVM_OS_BUILD_MODEL";
// A value, not a key, although it stands among the "os/" keys.
inline constexpr char kOsShortValue[] = "windows";

// ---- Displays (indexed: display/{i}/kMajor, kMinor, kResX, kResY, kDiagonal, kDpiX, kDpiY) --------
inline constexpr char kDisplayCount[] = "display/count";
// These keys have no index and name other entries than "display/{i}/major" and its neighbours. The
// formatter reads the two forms through different methods: familyMajor() for "display/major",
// indexedMajor() for "display/0/major".
inline constexpr char kDisplayMajor[] = "display/major";
inline constexpr char kDisplayMinor[] = "display/minor";
// The resolution and dpi keys also exist without an index; "display/res/x" and "display/0/res/x"
// are two entries, and setting one does not change the other.
inline constexpr char kDisplayResX[] = "display/res/x";
inline constexpr char kDisplayResY[] = "display/res/y";
inline constexpr char kDisplayDpiX[] = "display/dpi/x";
inline constexpr char kDisplayDpiY[] = "display/dpi/y";
inline constexpr char kDisplayDiagonal[] = "display/diagonal";  // not used
inline constexpr char kGenericDisplayName[] = "Generic PnP Display";

// ---- Processors (indexed: cpu/{i}/kName, kMajor, kMinor, kCores, kThreads, kFrequency) ------------
inline constexpr char kCpuCount[] = "cpu/count";
inline constexpr char kCpuMajor[] = "cpu/major";
inline constexpr char kCpuMinor[] = "cpu/minor";
// The single fallback CPU row (no "cpu/count", no "cpu/major") reads these top-level keys.
inline constexpr char kFallbackCores[] = "cores";
// Same text as kFrequency but used as a whole key: the entry "frequency" is unrelated to
// "cpu/0/frequency", so the two constants are not interchangeable in meaning even though their
// bytes are equal.
inline constexpr char kFallbackFrequency[] = "frequency";

// ---- Graphics adapters (indexed: gpu/{i}/kName, kMajor, kMinor, kVendor, kIds) ---------------------
inline constexpr char kGpuCount[] = "gpu/count";

// ---- Memory and storage (indexed: storage/{i}/kMajor, kMinor, kSize) ------------------------------
inline constexpr char kMemoryMajor[] = "memory/major";
inline constexpr char kMemoryMinor[] = "memory/minor";
inline constexpr char kMemorySize[] = "memory/size";
inline constexpr char kStorageCount[] = "storage/count";
inline constexpr char kStorageMajor[] = "storage/major";
inline constexpr char kStorageMinor[] = "storage/minor";

// ---- Cameras (indexed) ---------------------------------------------------------------------------
inline constexpr char kCameraCount[] = "camera/count";
// The camera sub-keys from here on are useful only after "camera/{i}/" has been put in front, as
// in "camera/0/pic/x". On their own they are valid map keys too, so a forgotten prefix gives no
// error, just an absent entry and a zero value.
inline constexpr char kPicX[] = "pic/x";
inline constexpr char kPicY[] = "pic/y";
inline constexpr char kPicMp[] = "pic/mp";
inline constexpr char kVidX[] = "vid/x";
inline constexpr char kVidY[] = "vid/y";
inline constexpr char kVidMp[] = "vid/mp";
// These six flags are the ones listed in kBackCameraFeatures. A new flag declared here does not
// join that list until a line with its label is added there.
inline constexpr char kHasAutofocus[] = "has/autofocus";
inline constexpr char kHasFaceDetection[] = "has/face_detection";
inline constexpr char kHasFlash[] = "has/flash";
inline constexpr char kHasGeoTagging[] = "has/geo_tagging";
inline constexpr char kHasHdr[] = "has/hdr";
inline constexpr char kHasTouchFocus[] = "has/touch_focus";
// camera/{i}/server: byte prefix of the service's feature flags of camera i.
inline constexpr char kCameraServer[] = "server";
// The two camera types are value texts, not keys.
inline constexpr char kCameraTypeFront[] = "CAMERA_TYPE_FRONT";
inline constexpr char kCameraTypeBack[] = "CAMERA_TYPE_BACK";

// Ties a camera flag's key to the words shown for it, so that the order of one array fixes both.
// It holds bare pointers, which is fine for the string constants used here because they live as
// long as the program; a pointer into a temporary std::string would dangle.
struct CameraFeature
{
    // Relative to one camera: "has/flash" has to become "camera/0/has/flash" before it is looked
    // up.
    const char* subKey;
    // Text for display only. It may differ from the key, as "geo-tagging" does from
    // "has/geo_tagging", so it must not be used to build one.
    const char* label;
};
// The fixed feature list of a back camera, in display order.
inline constexpr CameraFeature kBackCameraFeatures[] = {
    {kHasAutofocus, "autofocus"},   {kHasFaceDetection, "face detection"},
    {kHasFlash, "flash"},           {kHasGeoTagging, "geo-tagging"},
    {kHasHdr, "HDR photo"},         {kHasTouchFocus, "touch focus"},
};

// ---- Battery -------------------------------------------------------------------------------------
inline constexpr char kBatteryMajor[] = "battery/major";
// The battery family has no index, so its keys are complete as written and are passed to
// SystemInfo unchanged.
inline constexpr char kBatteryMinor[] = "battery/minor";
inline constexpr char kBatteryIsCharging[] = "battery/is/charging";
inline constexpr char kBatteryIsConnected[] = "battery/is/connected";
inline constexpr char kBatteryLevel[] = "battery/level";
inline constexpr char kBatteryMah[] = "battery/mah";
inline constexpr char kBatteryTechnology[] = "battery/technology";
// Marks the absence of a battery inside the row text itself, so code that reads "battery/major"
// has to compare against this value before treating it as ordinary text.
inline constexpr char kBatteryNotPresent[] = "NotPresent";  // value of kBatteryMajor

// ---- Features ------------------------------------------------------------------------------------
inline constexpr char kFeatureAccelerometer[] = "features/accelerometer";
inline constexpr char kFeatureAltimeter[] = "features/altimeter";
inline constexpr char kFeatureBarometer[] = "features/barometer";
inline constexpr char kFeatureBluetooth[] = "features/bluetooth";
// The space and the parentheses are part of this key and the next. Replacing them with underscores
// to match other keys would name different entries.
inline constexpr char kFeatureCameraFace[] = "features/camera (face)";
inline constexpr char kFeatureCameraRear[] = "features/camera (rear)";
inline constexpr char kFeatureCompass[] = "features/compass";
inline constexpr char kFeatureGps[] = "features/gps";
inline constexpr char kFeatureGyroscope[] = "features/gyroscope";
inline constexpr char kFeatureLightSensor[] = "features/lightsensor";
inline constexpr char kFeatureNfc[] = "features/nfc";
inline constexpr char kFeaturePedometer[] = "features/pedometer";
inline constexpr char kFeatureProximity[] = "features/proximity";
inline constexpr char kFeatureSimCards[] = "features/simcards";
inline constexpr char kFeatureThermometer[] = "features/thermometer";
inline constexpr char kFeatureWifi[] = "features/wifi";
// These two share the "features/" prefix with the flags, as do the "features/server" keys. A
// prefix walk over "features/" would therefore return more than flags, whereas kFeatureFlags names
// exactly the sixteen fixed ones.
inline constexpr char kFeaturesMajor[] = "features/major";
inline constexpr char kFeaturesMinor[] = "features/minor";
// Byte prefix of the service's feature flags ("features/server/<name>").
inline constexpr char kFeaturesServer[] = "features/server";

// The fixed feature flags in the order of the Features row.
inline constexpr const char* kFeatureFlags[] = {
    kFeatureAccelerometer, kFeatureAltimeter,   kFeatureBarometer,   kFeatureBluetooth,
    kFeatureCameraFace,    kFeatureCameraRear,  kFeatureCompass,     kFeatureGps,
    kFeatureGyroscope,     kFeatureLightSensor, kFeatureNfc,         kFeaturePedometer,
    kFeatureProximity,     kFeatureSimCards,    kFeatureThermometer, kFeatureWifi,
};

// ---- 3D graphics (OpenGL) ------------------------------------------------------------------------
inline constexpr char kApi3dMajor[] = "api/3d/major";
// The row texts sit under "api/3d" while the OpenGL details sit under "api/gl", so a prefix walk
// over one family does not return entries of the other.
inline constexpr char kApi3dMinor[] = "api/3d/minor";
inline constexpr char kApiGlName[] = "api/gl/name";
inline constexpr char kApiGlVersion[] = "api/gl/version";
inline constexpr char kApiGlNameValue[] = "OpenGL";
// Prefix of the OpenGL feature keys: "api/gl/features/" followed by a GL name.
inline constexpr char kGlFeaturesPrefix[] = "api/gl/features/";

// The constants beginning with GL_ are bare names without a path. They become keys only behind
// kGlFeaturesPrefix, for example "api/gl/features/" + "GL_VENDOR".
inline constexpr char kGlVendor[] = "GL_VENDOR";
inline constexpr char kGlRenderer[] = "GL_RENDERER";
inline constexpr char kGlVersion[] = "GL_VERSION";
inline constexpr char kGlExtensions[] = "GL_EXTENSIONS";
// Ready-joined forms of the four names above, for lookups that need one fixed key. They must equal
// kGlFeaturesPrefix plus the name, because entries stored through the composed form would
// otherwise not be found here.
inline constexpr char kGlFeatureVendor[] = "api/gl/features/GL_VENDOR";
inline constexpr char kGlFeatureRenderer[] = "api/gl/features/GL_RENDERER";
inline constexpr char kGlFeatureVersion[] = "api/gl/features/GL_VERSION";
inline constexpr char kGlFeatureExtensions[] = "api/gl/features/GL_EXTENSIONS";

// OpenGL reports the line width and point size ranges as a pair of numbers from one query. Each
// pair is split into a _MIN and a _MAX key, since an entry holds a single value; these names are
// therefore keys, not OpenGL enumerators.
inline constexpr char kGlAliasedLineWidthMin[] = "GL_ALIASED_LINE_WIDTH_MIN";
inline constexpr char kGlAliasedLineWidthMax[] = "GL_ALIASED_LINE_WIDTH_MAX";
inline constexpr char kGlAliasedPointSizeMin[] = "GL_ALIASED_POINT_SIZE_MIN";
inline constexpr char kGlAliasedPointSizeMax[] = "GL_ALIASED_POINT_SIZE_MAX";
// Width and height likewise come from one OpenGL query, GL_MAX_VIEWPORT_DIMS, which returns two
// integers.
inline constexpr char kGlMaxViewportWidth[] = "GL_MAX_VIEWPORT_WIDTH";
inline constexpr char kGlMaxViewportHeight[] = "GL_MAX_VIEWPORT_HEIGHT";
inline constexpr char kGlRedBits[] = "GL_RED_BITS";
inline constexpr char kGlGreenBits[] = "GL_GREEN_BITS";
inline constexpr char kGlBlueBits[] = "GL_BLUE_BITS";
inline constexpr char kGlAlphaBits[] = "GL_ALPHA_BITS";
inline constexpr char kGlStencilBits[] = "GL_STENCIL_BITS";
inline constexpr char kGlMaxTextureSize[] = "GL_MAX_TEXTURE_SIZE";
inline constexpr char kGlNumCompressedTextureFormats[] = "GL_NUM_COMPRESSED_TEXTURE_FORMATS";
inline constexpr char kGlMaxCombinedTextureImageUnits[] = "GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS";
inline constexpr char kGlMaxCubeMapTextureSize[] = "GL_MAX_CUBE_MAP_TEXTURE_SIZE";
// Counted in vectors of four components, unlike GL_MAX_FRAGMENT_UNIFORM_COMPONENTS in the service
// list: 256 vectors correspond to 1024 components. The two keys are therefore not duplicates.
inline constexpr char kGlMaxFragmentUniformVectors[] = "GL_MAX_FRAGMENT_UNIFORM_VECTORS";
inline constexpr char kGlMaxRenderbufferSize[] = "GL_MAX_RENDERBUFFER_SIZE";
inline constexpr char kGlMaxVaryingVectors[] = "GL_MAX_VARYING_VECTORS";
inline constexpr char kGlMaxVertexAttribs[] = "GL_MAX_VERTEX_ATTRIBS";
inline constexpr char kGlMaxVertexTextureImageUnits[] = "GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS";
inline constexpr char kGlMaxVertexUniformVectors[] = "GL_MAX_VERTEX_UNIFORM_VECTORS";
inline constexpr char kGlMaxTextureImageUnits[] = "GL_MAX_TEXTURE_IMAGE_UNITS";

// The OpenGL strings the probe stores as "string" (each only when the implementation returns it).
inline constexpr const char* kGlStringFeatures[] = {kGlVendor, kGlRenderer, kGlVersion,
                                                    kGlExtensions};
// The OpenGL limits the probe stores as "int" (-1 when the query leaves the value unset).
inline constexpr const char* kGlIntegerFeatures[] = {
    kGlAliasedLineWidthMin,        kGlAliasedLineWidthMax,
    kGlAliasedPointSizeMin,        kGlAliasedPointSizeMax,
    kGlMaxViewportWidth,           kGlMaxViewportHeight,
    kGlRedBits,                    kGlGreenBits,
    kGlBlueBits,                   kGlAlphaBits,
    kGlStencilBits,                kGlMaxTextureSize,
    kGlNumCompressedTextureFormats, kGlMaxCombinedTextureImageUnits,
    kGlMaxCubeMapTextureSize,      kGlMaxFragmentUniformVectors,
    kGlMaxRenderbufferSize,        kGlMaxVaryingVectors,
    kGlMaxVertexAttribs,           kGlMaxVertexTextureImageUnits,
    kGlMaxVertexUniformVectors,    kGlMaxTextureImageUnits,
};
// OpenGL limits that only the service provides.
inline constexpr const char* kGlServiceFeatures[] = {
    "GL_DEPTH_BITS",
    "GL_MAX_3D_TEXTURE_SIZE",
    "GL_MAX_ARRAY_TEXTURE_LAYERS",
    "GL_MAX_COLOR_ATTACHMENTS",
    "GL_MAX_COMBINED_FRAGMENT_UNIFORM_COMPONENTS",
    "GL_MAX_COMBINED_UNIFORM_BLOCKS",
    "GL_MAX_COMBINED_VERTEX_UNIFORM_COMPONENTS",
    "GL_MAX_DRAW_BUFFERS",
    "GL_MAX_ELEMENTS_INDICES",
    "GL_MAX_ELEMENTS_VERTICES",
    "GL_MAX_ELEMENT_INDEX",
    "GL_MAX_FRAGMENT_INPUT_COMPONENTS",
    "GL_MAX_FRAGMENT_UNIFORM_BLOCKS",
    "GL_MAX_FRAGMENT_UNIFORM_COMPONENTS",
    "GL_MAX_PROGRAM_TEXEL_OFFSET",
    "GL_MAX_SAMPLES",
    "GL_MAX_SERVER_WAIT_TIMEOUT",
    "GL_MAX_TRANSFORM_FEEDBACK_INTERLEAVED_COMPONENTS",
    "GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS",
    "GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_COMPONENTS",
    "GL_MAX_UNIFORM_BLOCK_SIZE",
    "GL_MAX_UNIFORM_BUFFER_BINDINGS",
    "GL_MAX_VARYING_COMPONENTS",
    "GL_MAX_VERTEX_OUTPUT_COMPONENTS",
    "GL_MAX_VERTEX_UNIFORM_BLOCKS",
    "GL_MAX_VERTEX_UNIFORM_COMPONENTS",
    "GL_MIN_PROGRAM_TEXEL_OFFSET",
};

// ---- OpenCL --------------------------------------------------------------------------------------
// Platform keys: api/cl/platforms/{i}/<platform sub-key>; device keys:
// api/cl/platforms/{i}/devices/{j}/<device sub-key> (see clPlatformKey(), clDeviceKey()).
inline constexpr char kClAvailable[] = "api/cl/available";
// Number of OpenCL platforms, the level that {i} in "api/cl/platforms/{i}/" runs over. The devices
// of one platform are counted separately by its own "device_count".
inline constexpr char kClPlatformCount[] = "api/cl/platform_count";
// A single count for the whole family, in contrast to kClDeviceCount, which is stored once for
// each platform.
inline constexpr char kClOverallDeviceCount[] = "api/cl/overall_device_count";
inline constexpr char kClConfigurationCount[] = "api/cl/configuration_count";
// These have to be compared as text. getBool() on a "string" entry reads a leading number and
// takes only 1 as true, so it would return false for "YES" as well as for "NO".
inline constexpr char kYes[] = "YES";  // values of kClAvailable
inline constexpr char kNo[] = "NO";

// Bare segments of the OpenCL paths. The first four are joined to "api/cl" and checked against the
// whole keys above; the plural ones are inner segments, as in "api/cl/platforms/0/devices/1/name".
inline constexpr char kAvailable[] = "available";
inline constexpr char kPlatformCount[] = "platform_count";
inline constexpr char kOverallDeviceCount[] = "overall_device_count";
inline constexpr char kConfigurationCount[] = "configuration_count";
inline constexpr char kPlatforms[] = "platforms";
inline constexpr char kDevices[] = "devices";
inline constexpr char kConfigurations[] = "configurations";  // api/cl/configurations/{i}/kName|kType

// Platform sub-keys, in query order.
inline constexpr char kClPlatformName[] = "name";
// Platform and device sub-keys share several texts, such as "vendor" and "version". The path keeps
// them apart: "api/cl/platforms/0/vendor" belongs to the platform,
// "api/cl/platforms/0/devices/0/vendor" to its first device.
inline constexpr char kClPlatformVendor[] = "vendor";
inline constexpr char kClPlatformProfile[] = "profile";
inline constexpr char kClPlatformVersion[] = "version";
inline constexpr char kClPlatformExtensions[] = "extensions";
// Left out of kClPlatformTexts because it is a count, not one of the platform's text properties; a
// loop over that array does not cover it.
inline constexpr char kClDeviceCount[] = "device_count";
inline constexpr const char* kClPlatformTexts[] = {kClPlatformName, kClPlatformVendor,
                                                   kClPlatformProfile, kClPlatformVersion,
                                                   kClPlatformExtensions};

// Device sub-keys: CL_DEVICE_ + the sub-key in upper case (CL_DRIVER_VERSION for driver_version).
// Texts cleaned of white space:
inline constexpr char kClDevName[] = "name";
inline constexpr char kClDevVendor[] = "vendor";
inline constexpr char kClDevVersion[] = "version";
inline constexpr char kClDevProfile[] = "profile";
inline constexpr char kClDevDriverVersion[] = "driver_version";
// Follows the naming rule directly: "opencl_c_version" in upper case behind CL_DEVICE_ gives
// CL_DEVICE_OPENCL_C_VERSION. Only the driver version above lacks DEVICE in its OpenCL name.
inline constexpr char kClDevOpenClCVersion[] = "opencl_c_version";
inline constexpr char kClDevExtensions[] = "extensions";
// Properties written as text (flag names, enumerator names, sizes):
inline constexpr char kClDevType[] = "type";
// OpenCL returns this property, the queue properties and the floating-point configurations as bit
// fields, so one value can stand for several flag names at once. That is why they are kept as text
// and not as numbers.
inline constexpr char kClDevExecutionCapabilities[] = "execution_capabilities";
inline constexpr char kClDevQueueProperties[] = "queue_properties";
inline constexpr char kClDevSingleFpConfig[] = "single_fp_config";
inline constexpr char kClDevDoubleFpConfig[] = "double_fp_config";
inline constexpr char kClDevHalfFpConfig[] = "half_fp_config";
// The cache type and the local memory type are enumerators, not bit fields: exactly one name
// applies to each device.
inline constexpr char kClDevGlobalMemCacheType[] = "global_mem_cache_type";
inline constexpr char kClDevLocalMemType[] = "local_mem_type";
// OpenCL returns one size per work-item dimension, so this is a list whose length is given by
// "max_work_item_dimensions". An entry can hold only one number, hence the text form.
inline constexpr char kClDevMaxWorkItemSizes[] = "max_work_item_sizes";
// bool:
inline constexpr char kClDevCompilerAvailable[] = "compiler_available";
inline constexpr char kClDevEndianLittle[] = "endian_little";
inline constexpr char kClDevErrorCorrectionSupport[] = "error_correction_support";
inline constexpr char kClDevHostUnifiedMemory[] = "host_unified_memory";
inline constexpr char kClDevImageSupport[] = "image_support";
// int:
inline constexpr char kClDevAddressBits[] = "address_bits";
inline constexpr char kClDevGlobalMemCachelineSize[] = "global_mem_cacheline_size";
inline constexpr char kClDevImage2dMaxHeight[] = "image2d_max_height";
inline constexpr char kClDevImage2dMaxWidth[] = "image2d_max_width";
inline constexpr char kClDevImage3dMaxDepth[] = "image3d_max_depth";
inline constexpr char kClDevImage3dMaxHeight[] = "image3d_max_height";
inline constexpr char kClDevImage3dMaxWidth[] = "image3d_max_width";
// OpenCL gives this value in MHz.
inline constexpr char kClDevMaxClockFrequency[] = "max_clock_frequency";
inline constexpr char kClDevMaxComputeUnits[] = "max_compute_units";
inline constexpr char kClDevMaxConstantArgs[] = "max_constant_args";
inline constexpr char kClDevMaxParameterSize[] = "max_parameter_size";
inline constexpr char kClDevMaxReadImageArgs[] = "max_read_image_args";
inline constexpr char kClDevMaxSamplers[] = "max_samplers";
inline constexpr char kClDevMaxWorkGroupSize[] = "max_work_group_size";
inline constexpr char kClDevMaxWorkItemDimensions[] = "max_work_item_dimensions";
inline constexpr char kClDevMaxWriteImageArgs[] = "max_write_image_args";
// OpenCL states this alignment in bits, while "min_data_type_align_size" below is in bytes: 1024
// here means 128 bytes. The two values must not be compared without converting.
inline constexpr char kClDevMemBaseAddrAlign[] = "mem_base_addr_align";
inline constexpr char kClDevMinDataTypeAlignSize[] = "min_data_type_align_size";
// In nanoseconds, as OpenCL defines it.
inline constexpr char kClDevProfilingTimerResolution[] = "profiling_timer_resolution";
// The native widths describe the hardware's vector units and the preferred widths below what
// OpenCL code should use; a device may report different numbers for the same type. For double and
// half a width of 0 means that the device does not support the type.
inline constexpr char kClDevNativeVectorWidthChar[] = "native_vector_width_char";
inline constexpr char kClDevNativeVectorWidthShort[] = "native_vector_width_short";
inline constexpr char kClDevNativeVectorWidthInt[] = "native_vector_width_int";
inline constexpr char kClDevNativeVectorWidthLong[] = "native_vector_width_long";
inline constexpr char kClDevNativeVectorWidthFloat[] = "native_vector_width_float";
inline constexpr char kClDevNativeVectorWidthDouble[] = "native_vector_width_double";
inline constexpr char kClDevNativeVectorWidthHalf[] = "native_vector_width_half";
inline constexpr char kClDevPreferredVectorWidthChar[] = "preferred_vector_width_char";
inline constexpr char kClDevPreferredVectorWidthShort[] = "preferred_vector_width_short";
inline constexpr char kClDevPreferredVectorWidthInt[] = "preferred_vector_width_int";
inline constexpr char kClDevPreferredVectorWidthLong[] = "preferred_vector_width_long";
inline constexpr char kClDevPreferredVectorWidthFloat[] = "preferred_vector_width_float";
inline constexpr char kClDevPreferredVectorWidthDouble[] = "preferred_vector_width_double";
inline constexpr char kClDevPreferredVectorWidthHalf[] = "preferred_vector_width_half";
// long:
inline constexpr char kClDevGlobalMemCacheSize[] = "global_mem_cache_size";
// Memory sizes need 64 bits: 8 GiB is 8589934592 bytes, while an int ends at 2147483647.
inline constexpr char kClDevGlobalMemSize[] = "global_mem_size";
inline constexpr char kClDevLocalMemSize[] = "local_mem_size";
inline constexpr char kClDevMaxConstantBufferSize[] = "max_constant_buffer_size";
inline constexpr char kClDevMaxMemAllocSize[] = "max_mem_alloc_size";
// Listed, but never written by the client:
inline constexpr char kClDevTestBuildLog[] = "test_build_log";
inline constexpr char kClDevTestBuildStatus[] = "test_build_status";
// Like the two build-test keys, this one appears in none of the four device lists below, so it
// does not count towards the 59 checked at the end.
inline constexpr char kClDevVendorId[] = "vendor_id";

// The device properties are divided by stored type into this list and the three that follow, and
// each property stands in exactly one of them. The order inside a list is the order a loop over it
// will follow.
inline constexpr const char* kClDeviceStringKeys[] = {
    kClDevName, kClDevVendor, kClDevVersion, kClDevProfile, kClDevDriverVersion,
    kClDevOpenClCVersion, kClDevExtensions,
    kClDevType, kClDevExecutionCapabilities, kClDevQueueProperties, kClDevSingleFpConfig,
    kClDevDoubleFpConfig, kClDevHalfFpConfig, kClDevGlobalMemCacheType, kClDevLocalMemType,
    kClDevMaxWorkItemSizes,
};
// Entries stored as "bool" can be read with getBool() or, as text, with getString(); getInt()
// gives 0 for them, whatever the value.
inline constexpr const char* kClDeviceBoolKeys[] = {
    kClDevCompilerAvailable, kClDevEndianLittle, kClDevErrorCorrectionSupport,
    kClDevHostUnifiedMemory, kClDevImageSupport,
};
// A key belongs here only if its entry is stored with setInt(). Getters accept their own type or
// "string", so reading an "int" entry with getLong() yields 0, not a widened value.
inline constexpr const char* kClDeviceIntKeys[] = {
    kClDevAddressBits, kClDevGlobalMemCachelineSize, kClDevImage2dMaxHeight,
    kClDevImage2dMaxWidth, kClDevImage3dMaxDepth, kClDevImage3dMaxHeight, kClDevImage3dMaxWidth,
    kClDevMaxClockFrequency, kClDevMaxComputeUnits, kClDevMaxConstantArgs,
    kClDevMaxParameterSize, kClDevMaxReadImageArgs, kClDevMaxSamplers, kClDevMaxWorkGroupSize,
    kClDevMaxWorkItemDimensions, kClDevMaxWriteImageArgs, kClDevMemBaseAddrAlign,
    kClDevMinDataTypeAlignSize, kClDevProfilingTimerResolution,
    kClDevNativeVectorWidthChar, kClDevNativeVectorWidthShort, kClDevNativeVectorWidthInt,
    kClDevNativeVectorWidthLong, kClDevNativeVectorWidthFloat, kClDevNativeVectorWidthDouble,
    kClDevNativeVectorWidthHalf,
    kClDevPreferredVectorWidthChar, kClDevPreferredVectorWidthShort,
    kClDevPreferredVectorWidthInt, kClDevPreferredVectorWidthLong,
    kClDevPreferredVectorWidthFloat, kClDevPreferredVectorWidthDouble,
    kClDevPreferredVectorWidthHalf,
};
// Read these with getLong(). On an entry of type "long", getInt() returns 0 even when the number
// would fit an int. After a trip through toJson() and fromJson() the entries are strings, which
// each getter accepts.
inline constexpr const char* kClDeviceLongKeys[] = {
    kClDevGlobalMemCacheSize, kClDevGlobalMemSize, kClDevLocalMemSize,
    kClDevMaxConstantBufferSize, kClDevMaxMemAllocSize,
};

// ---- Application (written by the info page) ------------------------------------------------------
inline constexpr char kAppInfoBenchmarkId[] = "appinfo/benchmark_id";
inline constexpr char kAppInfoInstallerName[] = "appinfo/installername";
inline constexpr char kAppInfoPackageName[] = "appinfo/packagename";
inline constexpr char kAppInfoLocale[] = "appinfo/locale";
// The one key of this family whose last part is a shared sub-key, kVersion, and so the one that is
// checked below against its parts.
inline constexpr char kAppInfoVersion[] = "appinfo/version";

// ---- Listed keys that nothing in the client writes or reads ---------------------------------------
inline constexpr char kApiDxName[] = "api/dx/name";
inline constexpr char kApiDxVersion[] = "api/dx/version";
inline constexpr char kApiEglName[] = "api/egl/name";
inline constexpr char kApiEglVersion[] = "api/egl/version";
inline constexpr char kApiEglConfigs[] = "api/egl/features/EGL_CONFIGS";
inline constexpr char kApiEglExtensions[] = "api/egl/features/EGL_EXTENSIONS";
inline constexpr char kApiEglVendor[] = "api/egl/features/EGL_VENDOR";
inline constexpr char kApiEglVersionFeature[] = "api/egl/features/EGL_VERSION";
inline constexpr char kChipsetName[] = "chipset/name";
inline constexpr char kChipsetMajor[] = "chipset/major";
inline constexpr char kChipsetMinor[] = "chipset/minor";
// Lies in the top-level "server" family and has nothing in common with the "features/server" and
// "camera/{i}/server" prefixes except the word.
inline constexpr char kServerNotSupported[] = "server/not_supported";

// ---- Composers of the indexed OpenCL keys -----------------------------------------------------------
// api/cl/platforms/{i}/{name}
std::string clPlatformKey(unsigned platform, const std::string& name);
// api/cl/platforms/{i}/devices/{j}/{name}; with an empty name the device's prefix ending in "/".
std::string clDeviceKey(unsigned platform, unsigned device, const std::string& name);
// api/cl/configurations/{i}/{name}
std::string clConfigurationKey(unsigned configuration, const std::string& name);

// ---- Compile-time checks: every whole key is its family, "/" and its sub-key ----------------------
namespace detail {
// Tells whether whole equals family + "/" + sub, without building a string, so that it can run
// inside static_assert. For "os/name", "os" and "name", the first loop matches two characters, the
// slash is found at index 2, the second loop matches from index 3, and index 7 holds the
// terminator, so the result is true.
constexpr bool isJoined(const char* whole, const char* family, const char* sub)
{
    // Declared outside the loop because the position reached in whole is needed afterwards, for
    // the slash and as the base of the second comparison.
    std::size_t i = 0;
    // A whole key shorter than the family cannot be overrun: its terminator differs from the
    // family's next character, and the function returns there.
    for (; family[i] != '\0'; ++i)
        if (whole[i] != family[i]) return false;
    // The increment happens inside the test, so i already points at the first character after the
    // slash when the sub-key is compared.
    if (whole[i++] != '/') return false;
    std::size_t j = 0;
    // Here too the terminator of whole ends the comparison early if the sub-key is longer.
    for (; sub[j] != '\0'; ++j)
        if (whole[i + j] != sub[j]) return false;
    // Both loops compare only as far as their parts reach, so this last test is what rejects extra
    // characters: "os/names" would otherwise pass for "os" and "name".
    return whole[i + j] == '\0';
}
}  // namespace detail

// Each line below covers one key, and a key added above is checked only once it has a line of its
// own here. A mismatch is a compile error in every source file that includes this header.
static_assert(detail::isJoined(kDeviceName, kDevice, kName));
static_assert(detail::isJoined(kDeviceMajor, kDevice, kMajor));
static_assert(detail::isJoined(kDeviceMinor, kDevice, kMinor));
static_assert(detail::isJoined(kOsName, kOs, kName));
static_assert(detail::isJoined(kOsMajor, kOs, kMajor));
static_assert(detail::isJoined(kOsMinor, kOs, kMinor));
static_assert(detail::isJoined(kDisplayCount, kDisplay, kCount));
static_assert(detail::isJoined(kDisplayMajor, kDisplay, kMajor));
static_assert(detail::isJoined(kDisplayMinor, kDisplay, kMinor));
// The sub-key's own slash needs no special treatment: isJoined() looks for a separator only
// directly after the family, and compares "res/x" as plain characters.
static_assert(detail::isJoined(kDisplayResX, kDisplay, kResX));
static_assert(detail::isJoined(kDisplayResY, kDisplay, kResY));
static_assert(detail::isJoined(kDisplayDpiX, kDisplay, kDpiX));
static_assert(detail::isJoined(kDisplayDpiY, kDisplay, kDpiY));
static_assert(detail::isJoined(kDisplayDiagonal, kDisplay, kDiagonal));
static_assert(detail::isJoined(kCpuCount, kCpu, kCount));
static_assert(detail::isJoined(kCpuMajor, kCpu, kMajor));
static_assert(detail::isJoined(kCpuMinor, kCpu, kMinor));
static_assert(detail::isJoined(kGpuCount, kGpu, kCount));
static_assert(detail::isJoined(kMemoryMajor, kMemory, kMajor));
static_assert(detail::isJoined(kMemoryMinor, kMemory, kMinor));
static_assert(detail::isJoined(kMemorySize, kMemory, kSize));
static_assert(detail::isJoined(kStorageCount, kStorage, kCount));
static_assert(detail::isJoined(kStorageMajor, kStorage, kMajor));
static_assert(detail::isJoined(kStorageMinor, kStorage, kMinor));
static_assert(detail::isJoined(kCameraCount, kCamera, kCount));
static_assert(detail::isJoined(kBatteryMajor, kBattery, kMajor));
static_assert(detail::isJoined(kBatteryMinor, kBattery, kMinor));
static_assert(detail::isJoined(kFeaturesMajor, kFeatures, kMajor));
static_assert(detail::isJoined(kFeaturesMinor, kFeatures, kMinor));
static_assert(detail::isJoined(kFeaturesServer, kFeatures, kServer));
static_assert(detail::isJoined(kApi3dMajor, kApi3d, kMajor));
static_assert(detail::isJoined(kApi3dMinor, kApi3d, kMinor));
static_assert(detail::isJoined(kApiGlName, kApiGl, kName));
static_assert(detail::isJoined(kApiGlVersion, kApiGl, kVersion));
// The family is written here without the final slash of kGlFeaturesPrefix, because isJoined()
// expects to find the slash itself; with the prefix constant it would look for a second one and
// fail.
static_assert(detail::isJoined(kGlFeatureVendor, "api/gl/features", kGlVendor));
static_assert(detail::isJoined(kGlFeatureRenderer, "api/gl/features", kGlRenderer));
static_assert(detail::isJoined(kGlFeatureVersion, "api/gl/features", kGlVersion));
static_assert(detail::isJoined(kGlFeatureExtensions, "api/gl/features", kGlExtensions));
static_assert(detail::isJoined(kClAvailable, kApiCl, kAvailable));
static_assert(detail::isJoined(kClPlatformCount, kApiCl, kPlatformCount));
static_assert(detail::isJoined(kClOverallDeviceCount, kApiCl, kOverallDeviceCount));
static_assert(detail::isJoined(kClConfigurationCount, kApiCl, kConfigurationCount));
static_assert(detail::isJoined(kAppInfoVersion, kAppInfo, kVersion));
static_assert(detail::isJoined(kApiDxName, kApiDx, kName));
static_assert(detail::isJoined(kApiEglName, kApiEgl, kName));
static_assert(detail::isJoined(kChipsetName, kChipset, kName));
// The sub-key is a literal because no constant exists for it, so this line ties the key's first
// part to kServer and spells out the rest.
static_assert(detail::isJoined(kServerNotSupported, kServer, "not_supported"));
// The length checks notice an entry that was added or dropped without updating the number, but not
// one that was replaced or listed twice. Change the number together with the list.
static_assert(sizeof(kFeatureFlags) / sizeof(kFeatureFlags[0]) == 16);
static_assert(sizeof(kGlIntegerFeatures) / sizeof(kGlIntegerFeatures[0]) == 22);
static_assert(sizeof(kGlServiceFeatures) / sizeof(kGlServiceFeatures[0]) == 27);
// Checks the sum of the four device lists: 16 strings, 5 bools, 33 ints and 5 longs make 59.
// Moving a property from one list to another keeps the sum, so the type it is stored and read with
// has to be adjusted by hand.
static_assert(sizeof(kClDeviceStringKeys) / sizeof(kClDeviceStringKeys[0])
                      + sizeof(kClDeviceBoolKeys) / sizeof(kClDeviceBoolKeys[0])
                      + sizeof(kClDeviceIntKeys) / sizeof(kClDeviceIntKeys[0])
                      + sizeof(kClDeviceLongKeys) / sizeof(kClDeviceLongKeys[0])
                  == 59);

}  // namespace SystemInfoKeys
