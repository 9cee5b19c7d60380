// A second, deliberately plain implementation of loading, matching and writing, used by
// the fuzz targets as the expected result. It favours obviousness over speed: whole
// strings, linear searches, strtod and snprintf, an unbounded skip list.
#pragma once

#include <string>
#include <vector>

namespace ref {

struct Record
{
    std::string name;
    std::string code;
    double x, y, z;  // coordinates present exactly when x >= 0
};

enum class Status { kOk, kFormError, kTooManyPoints };

struct Outcome
{
    Status status = Status::kOk;
    long line = 0;  // first malformed line of a coordinate file, counted from 1
};

// The loaded records (the table's filled slots), in order.
struct Table
{
    std::vector<Record> records;
};

// Loads are all-or-nothing: on any status but kOk the table is unchanged.
Outcome LoadMeasurement(Table& table, const std::string& bytes);
Outcome LoadCoordinates(Table& table, const std::string& bytes);

// The bytes of the combined file in column order `order`; copied coordinates stay in the
// table, as they do in the converter.
std::string Write(Table& table, int order);

// The text of the message the window shows for a refused file.
std::string Message(const Outcome& outcome);

}  // namespace ref
