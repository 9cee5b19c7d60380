// The outputs for the next program: a DXF drawing for CAD, GeoJSON and KML in longitude and
// latitude. Each is built from the same records by the same rule as the combined file
// (BuildOutput); only the text of a record differs.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Crs.h"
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

// The type of a name as --format takes it: "txt", "dxf", "geojson" or "kml"; nullopt for
// any other.
std::optional<OutputFileType> ParseFileType(const std::string& name);
// The same name of a type.
const char* FileTypeName(OutputFileType type);

// The type named by a file name's extension (".dxf", ".geojson", ".kml", in any case, with
// any trailing dots and spaces, which Windows drops); nullopt for any other. The window's save and the command line without --format both
// write by it, so that one name gets one kind of file.
std::optional<OutputFileType> FileTypeOfName(const std::string& name);
// True for the types written in longitude and latitude, which need the job's coordinate
// system: GeoJSON and KML.
bool NeedsCrs(OutputFileType type);

// The extension written for a type, with its dot.
const char* ExtensionOf(OutputFileType type);

// True for the code pages that a DXF header can name (ANSI_N): the Windows ANSI code pages.
bool IsDxfCodePage(unsigned codePage);

// The writer of one file in `format`; the column order applies to text only. GeoJSON and KML
// need the coordinate system and names and codes in UTF-8 (an encoder into UTF-8; its
// byte-order mark is not written).
std::unique_ptr<IOutputFormat> MakeOutputFormat(const FileFormat& format, int order);
