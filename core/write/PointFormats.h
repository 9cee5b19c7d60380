// The outputs for the next program: a DXF drawing for CAD, GeoJSON and KML in longitude and
// latitude. Each is built from the same records by the same rule as the combined file
// (BuildOutput); only the text of a record differs.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "geo/Crs.h"
#include "OutputText.h"

enum class OutputFileType { kText, kDxf, kGeoJson, kKml };

struct FileFormat
{
    OutputFileType type = OutputFileType::kText;
    // GeoJSON and KML: the job's coordinate system (X the northing, Y the easting).
    std::optional<CrsDefinition> crs;
    // DXF: the Windows code page of the names and codes, named in the drawing's header.
    unsigned codePage = 936;
};

// How a type writes names and codes.
enum class OutputEncoding
{
    kChosen,     // as read, or in UTF-8 with --utf8; the column orders apply
    kCodePage,   // as read, checked in the code page that the file names
    kUtf8,       // converted into UTF-8, without a byte-order mark
};

// The writers, one per type. A type that needs a coordinate system gets no writer without
// one (nullptr): longitude and latitude cannot be made up.
std::unique_ptr<IOutputFormat> MakeTextLines(const FileFormat& format, int order);
std::unique_ptr<IOutputFormat> MakeDxfDrawing(const FileFormat& format, int order);
std::unique_ptr<IOutputFormat> MakeGeoJson(const FileFormat& format, int order);
std::unique_ptr<IOutputFormat> MakeKml(const FileFormat& format, int order);

struct OutputType
{
    OutputFileType type;
    const char* name;       // as --format takes it
    const char* extension;  // with its dot; the command line and the window pick the type by it
    bool bNeedsCrs;         // written in longitude and latitude
    OutputEncoding encoding;
    const char* filter;     // the window's save dialog entry ("*.dxf|*.dxf"); nullptr: not offered
    const char* help;       // the --format help, one line per '\n'
    std::unique_ptr<IOutputFormat> (*make)(const FileFormat& format, int order);
};

// The output types, one row each, in the order of OutputFileType. Every place that knows the
// types reads this table: the command line's checks and help, the batch's names, the
// window's filter and save, and the tests. A new type is a row here and a writer.
inline constexpr OutputType kOutputTypes[] = {
    {OutputFileType::kText, "txt", ".txt", false, OutputEncoding::kChosen, "*.txt|*.txt", "the text file",
     MakeTextLines},
    {OutputFileType::kDxf, "dxf", ".dxf", false, OutputEncoding::kCodePage, "*.dxf|*.dxf",
     "an AutoCAD R12 drawing: a point and its name for each point\n"
     "with coordinates (x the easting Y, y the northing X), on the\n"
     "layer of its code (0 without one), names in the code page",
     MakeDxfDrawing},
    {OutputFileType::kGeoJson, "geojson", ".geojson", true, OutputEncoding::kUtf8, nullptr,
     "WGS 84 longitude and latitude with the height, name and code,\n"
     "UTF-8; a point without coordinates has no geometry",
     MakeGeoJson},
    {OutputFileType::kKml, "kml", ".kml", true, OutputEncoding::kUtf8, nullptr,
     "the same as placemarks, for Google Earth; needs --crs too", MakeKml},
};
inline constexpr int kOutputTypeCount = static_cast<int>(sizeof kOutputTypes / sizeof kOutputTypes[0]);

constexpr bool OutputTypesAreComplete()
{
    for (int i = 0; i < kOutputTypeCount; ++i)
        if (static_cast<int>(kOutputTypes[i].type) != i || !kOutputTypes[i].make || !kOutputTypes[i].name ||
            kOutputTypes[i].extension[0] != '.')
            return false;
    return kOutputTypes[0].type == OutputFileType::kText && kOutputTypes[0].encoding == OutputEncoding::kChosen;
}
static_assert(OutputTypesAreComplete(),
              "each output type is a row in the order of OutputFileType, with its writer; the text file first");

constexpr const OutputType& OutputTypeOf(OutputFileType type)
{
    return kOutputTypes[static_cast<int>(type)];
}

// The type of a name as --format takes it; nullopt for any other.
std::optional<OutputFileType> ParseFileType(const std::string& name);
// The same name of a type.
const char* FileTypeName(OutputFileType type);

// The type named by a file name's extension (in any case, with any trailing dots and spaces,
// which Windows drops), the text file's left out; nullopt for any other. The window's save
// and the command line without --format both write by it, so that one name gets one kind of
// file.
std::optional<OutputFileType> FileTypeOfName(const std::string& name);
// True for the types written in longitude and latitude, which need the job's coordinate
// system.
bool NeedsCrs(OutputFileType type);

// The extension written for a type, with its dot.
const char* ExtensionOf(OutputFileType type);

// The names of the types that `pick` keeps as a sentence lists them ("dxf, geojson or kml"),
// or their extensions as a list (".dxf, .geojson, .kml").
std::string OutputTypeList(bool (*pick)(const OutputType&), bool bExtensions = false);

// The window's save dialog filter: the types it offers.
std::string OutputFilterText();

// True for the code pages that a DXF header can name (ANSI_N): the Windows ANSI code pages.
bool IsDxfCodePage(unsigned codePage);

// The writer of one file in `format`; the column order applies to text only. A type that
// needs a coordinate system is refused (nullptr) without one. GeoJSON and KML take names and
// codes in UTF-8 (an encoder into UTF-8; its byte-order mark is not written).
std::unique_ptr<IOutputFormat> MakeOutputFormat(const FileFormat& format, int order);
