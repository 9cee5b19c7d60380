// The combined file's column orders, one row each, numbered as the user chooses them (the
// output format dialog's radio buttons, --order). Every place that knows the orders reads
// this table: the text written, the dialog, the command line, fuzzing and the tests. A fifth
// order is a row here and a radio button in the dialog's template.
#pragma once

#include <string>

enum class Column
{
    kName,
    kCode,
    kX,
    kY,
    kZ,
};

struct ColumnOrder
{
    Column columns[5];
};

inline constexpr ColumnOrder kColumnOrders[] = {
    {{Column::kName, Column::kCode, Column::kX, Column::kY, Column::kZ}},  // 0
    {{Column::kName, Column::kX, Column::kY, Column::kZ, Column::kCode}},  // 1
    {{Column::kName, Column::kCode, Column::kY, Column::kX, Column::kZ}},  // 2
    {{Column::kName, Column::kY, Column::kX, Column::kZ, Column::kCode}},  // 3
};
inline constexpr int kColumnOrderCount = static_cast<int>(sizeof kColumnOrders / sizeof kColumnOrders[0]);

// The order numbered `order`; any number outside the table is written as the last order.
constexpr const ColumnOrder& ColumnOrderOf(int order)
{
    return kColumnOrders[order >= 0 && order < kColumnOrderCount ? order : kColumnOrderCount - 1];
}

// An order as the help and the documents spell it: "name,code,X,Y,Z".
inline std::string ColumnOrderText(const ColumnOrder& order)
{
    static constexpr const char* kNames[] = {"name", "code", "X", "Y", "Z"};
    std::string text;
    for (const Column column : order.columns)
        text.append(text.empty() ? "" : ",").append(kNames[static_cast<int>(column)]);
    return text;
}
