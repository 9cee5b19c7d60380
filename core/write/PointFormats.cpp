/*
 * Answers questions about the output types from the rows of kOutputTypes and makes the writer for
 * one of them. Lookups by type index the table directly; lookups by name or extension scan it in
 * row order and give nullopt when no row fits. The writer comes from the row's own make function,
 * so no switch over the types is needed here.
 */
#include "PointFormats.h"

#include <vector>

#include "format/AsciiText.h"

namespace {
// The name as Windows creates it: trailing dots and spaces dropped, so that "job.dxf." is
// job.dxf there.
std::string_view WithoutTrailingDotsAndSpaces(std::string_view name)
{
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.remove_suffix(1);
    return name;
}
}  // namespace

std::optional<OutputFileType> ParseFileType(const std::string& name)
{
    for (const OutputType& type : kOutputTypes)
        if (name == type.name)
            return type.type;
    return std::nullopt;
}

const char* FileTypeName(OutputFileType type)
{
    return OutputTypeOf(type).name;
}

std::optional<OutputFileType> FileTypeOfName(const std::string& name)
{
    // "plan.txt" gives nullopt just as an unknown extension does, so a caller cannot tell the two
    // apart from the result.
    for (const OutputType& type : kOutputTypes)
        if (type.type != OutputFileType::kText && EndsWithNoCase(WithoutTrailingDotsAndSpaces(name), type.extension))
            return type.type;
    return std::nullopt;
}

bool NeedsCrs(OutputFileType type)
{
    return OutputTypeOf(type).bNeedsCrs;
}

const char* ExtensionOf(OutputFileType type)
{
    return OutputTypeOf(type).extension;
}

std::string OutputTypeList(bool (*pick)(const OutputType&), bool bExtensions)
{
    std::vector<const char*> words;
    for (const OutputType& type : kOutputTypes)
        if (pick(type))
            words.push_back(bExtensions ? type.extension : type.name);
    std::string text;
    // Three names give "a, b or c", two give "a or b" and one stands alone; extensions take ", "
    // throughout.
    for (size_t i = 0; i < words.size(); ++i)
        text.append(i == 0 ? "" : i + 1 == words.size() && !bExtensions ? " or " : ", ").append(words[i]);
    return text;
}

std::string OutputFilterText()
{
    std::string filter;
    for (const OutputType& type : kOutputTypes)
        if (type.filter)
            filter.append(filter.empty() ? "" : "|").append(type.filter);
    return filter;
}

std::unique_ptr<IOutputFormat> MakeTextLines(const FileFormat&, int order)
{
    return std::make_unique<CTextLines>(order);
}

std::unique_ptr<IOutputFormat> MakeOutputFormat(const FileFormat& format, int order)
{
    const OutputType& type = OutputTypeOf(format.type);
    // Tested before make is called, so callers must handle nullptr.
    if (type.bNeedsCrs && !format.crs)
        return nullptr;
    return type.make(format, order);
}
