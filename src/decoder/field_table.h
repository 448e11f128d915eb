/*
 * Describes the layout of a telemetry frame's payload as one constant table, and proves at compile
 * time that the table is consistent. Each row ties a caption to a position, a reader, a conversion
 * and a display class, and the row's place in the table is the field's index. fieldIndex() goes
 * from caption to index and fieldDescriptor() from index to row, so the two together lead from a
 * name to everything known about a field. The static assertions walk the rows with the same
 * functions, so an edit that shifts a position or repeats a caption stops the build of every file
 * that includes this header.
 */
#pragma once

// The 111 housekeeping fields of a Veltra-2 telemetry frame, in payload order.
// Everything that knows where a field lies, how it is read and how it is shown
// asks this table; nothing else hard-codes a position.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace veltra {

/// How the raw whole number of a field is taken from the frame.
enum class Reader : std::uint8_t {
    // Twelve rows are single bytes. With 92 rows of two bytes and seven of four, they make 12 +
    // 184 + 28 = 224 bytes, exactly positions 29 to 252.
    Byte,   ///< one byte, unsigned
    // Least significant first: the bytes 34 12 (hex) read as 0x1234, which is 4660.
    UInt16, ///< two bytes, least significant first, unsigned
    UInt32, ///< four bytes, least significant first, unsigned
};

/// How a raw value becomes an engineering value.
enum class Conversion : std::uint8_t {
    AsRead,
    Div100,
    Div10,
    // Serves the six rows whose unit is Gauss.
    Div219,
    Div1000,
    Mul0_2,
    Mul0_0022,
    Mul0_00147,
    Mul0_0013,
    Mul0_73242,
    Mul100,
    Mul1000,
    Div1000Mul1_47,
    // Serves every row in deg C except "Lithium MSP430 Temp", which is taken as read.
    Lm20Celsius,
    // By this formula a raw 1500 is zero, 2000 gives 1000 and 1000 gives -1000, so the result
    // carries a sign although the raw number has none.
    BatteryCurrent,    ///< (raw / 1000 - 1.5) * 2000
    // By this formula a raw 1000 makes v = 1 and gives 39.87 - 249.66 + 322.34 = 112.55, and a raw
    // 2000 gives -17.5: the value falls as the raw number rises over this range.
    BatteryPolynomial, ///< 39.87 v^2 - 249.66 v + 322.34 with v = raw / 1000
};

/// How the record view, the TLM report and friends write a value.
enum class DisplayClass : std::uint8_t {
    // Half to even means that 2.5 is written as 2 and 3.5 as 4. The class is chosen apart from the
    // conversion: the avgNumActiveTasks rows are divided by 100 and still shown whole.
    Integer, ///< whole number, half to even
    // The fourteen rows shown this way are all converted AsRead, so the digits are those of the
    // raw number.
    Hex,     ///< "&H" and upper-case hex digits
    Decimal, ///< pattern "0.00"
};

/// One row of the field table.
struct FieldDescriptor {
    // The key that fieldIndex() compares exactly, case, blanks and punctuation included. Renaming
    // a caption therefore breaks each lookup that still uses the old one. The view points at a
    // string literal, which lives as long as the program.
    std::string_view caption;
    std::string_view unit;      ///< empty for fields without a unit
    // In a buffer indexed from 0 the field starts at position - 1: position 29 is index 28.
    std::uint16_t position;     ///< first frame position, counted from 1
    Reader reader;
    Conversion conversion;
    DisplayClass displayClass;
};

// Sizes the table, so it has to change together with the rows and with the assertion that names
// 111.
inline constexpr std::size_t kFieldCount = 111;
inline constexpr std::uint16_t kPayloadFirstPosition = 29;
// Inclusive, so the payload spans 252 - 29 + 1 = 224 bytes.
inline constexpr std::uint16_t kPayloadLastPosition = 252;

// The width that the packing check adds to a row's position to find where the next row must start.
// A new reader needs its case here, or its rows count as no bytes at all.
constexpr std::uint16_t readerWidth(Reader reader)
{
    switch (reader) {
    case Reader::Byte: return 1;
    case Reader::UInt16: return 2;
    case Reader::UInt32: return 4;
    }
    // Reached only by a value that has no case above. A width of 0 leaves the expected position
    // where it was, so the packing check fails at the next row that starts further on.
    return 0;
}

// The order of the rows is part of the meaning: "RTC Unix Time" is index 0 and "Cove Num Failures"
// index 110, and inserting a row renumbers all that follow. Changing a reader to another width
// also shifts each later position, which then has to be edited by hand. One row too many does not
// compile; one too few leaves a last row with position 0, which the packing check refuses.
inline constexpr std::array<FieldDescriptor, kFieldCount> kFieldTable{{
    {"RTC Unix Time", "sec", 29, Reader::UInt32, Conversion::AsRead, DisplayClass::Integer},
    {"NumResets", "", 33, Reader::UInt16, Conversion::AsRead, DisplayClass::Integer},
    {"avgNumActiveTasks1", "", 35, Reader::UInt16, Conversion::Div100, DisplayClass::Integer},
    {"avgNumActiveTasks5", "", 37, Reader::UInt16, Conversion::Div100, DisplayClass::Integer},
    {"avgNumActiveTasks15", "", 39, Reader::UInt16, Conversion::Div100, DisplayClass::Integer},
    {"curNumRunnableTasks", "", 41, Reader::UInt16, Conversion::AsRead, DisplayClass::Integer},
    {"totNumProcesses", "", 43, Reader::UInt16, Conversion::AsRead, DisplayClass::Integer},
    {"lastProcessPID", "", 45, Reader::UInt16, Conversion::AsRead, DisplayClass::Integer},
    {"totMem", "kB", 47, Reader::UInt16, Conversion::AsRead, DisplayClass::Integer},
    {"freeMem", "kB", 49, Reader::UInt16, Conversion::AsRead, DisplayClass::Integer},
    {"Lithium Op Count", "", 51, Reader::UInt16, Conversion::AsRead, DisplayClass::Integer},
    {"Lithium MSP430 Temp", "deg C", 53, Reader::UInt16, Conversion::AsRead, DisplayClass::Integer},
    {"Lithium RSSI", "dBm", 55, Reader::Byte, Conversion::AsRead, DisplayClass::Integer},
    {"Lithium #RX", "Bytes", 56, Reader::UInt32, Conversion::AsRead, DisplayClass::Integer},
    {"Lithium #TX", "Bytes", 60, Reader::UInt32, Conversion::AsRead, DisplayClass::Integer},
    {"Ch. 1 Mod Out Curr", "mA", 64, Reader::UInt16, Conversion::AsRead, DisplayClass::Integer},
    {"Ch. 1A Curr", "mA", 66, Reader::UInt16, Conversion::Mul0_2, DisplayClass::Decimal},
    {"Ch. 1 Module Temp", "deg C", 68, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"Ch. 1A Voltage", "V", 70, Reader::UInt16, Conversion::Div1000Mul1_47, DisplayClass::Decimal},
    {"Ch. 2 Mod Out Curr", "mA", 72, Reader::UInt16, Conversion::AsRead, DisplayClass::Decimal},
    {"Ch. 2A Curr", "mA", 74, Reader::UInt16, Conversion::Mul0_2, DisplayClass::Decimal},
    {"Ch. 2 Module Temp", "deg C", 76, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"Ch. 2A Voltage", "V", 78, Reader::UInt16, Conversion::Div1000Mul1_47, DisplayClass::Decimal},
    {"Ch. 3 Mod Out Curr", "mA", 80, Reader::UInt16, Conversion::AsRead, DisplayClass::Decimal},
    {"Ch. 3A Curr", "mA", 82, Reader::UInt16, Conversion::Mul0_2, DisplayClass::Decimal},
    {"Ch. 3 Module Temp", "deg C", 84, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"Ch. 3A Voltage", "V", 86, Reader::UInt16, Conversion::Div1000Mul1_47, DisplayClass::Decimal},
    {"Ch. 4 Mod Out Curr", "mA", 88, Reader::UInt16, Conversion::AsRead, DisplayClass::Decimal},
    {"Ch. 4A Curr", "mA", 90, Reader::UInt16, Conversion::Mul0_2, DisplayClass::Decimal},
    {"Ch. 4 Module Temp", "deg C", 92, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"Ch. 4A Voltage", "V", 94, Reader::UInt16, Conversion::Div1000Mul1_47, DisplayClass::Decimal},
    {"Ch. 5 Mod Out Curr", "mA", 96, Reader::UInt16, Conversion::Mul0_73242, DisplayClass::Decimal},
    {"Ch. 5A Curr", "mA", 98, Reader::UInt16, Conversion::Mul0_2, DisplayClass::Decimal},
    {"Ch. 5 Module Temp", "deg C", 100, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"Ch. 5A Voltage", "V", 102, Reader::UInt16, Conversion::Div1000Mul1_47, DisplayClass::Decimal},
    {"Ch. 6 Mod Out Curr", "mA", 104, Reader::UInt16, Conversion::AsRead, DisplayClass::Decimal},
    {"Ch. 6A Curr", "mA", 106, Reader::UInt16, Conversion::Mul0_2, DisplayClass::Decimal},
    {"Ch. 6 Module Temp", "deg C", 108, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"Ch. 6A Voltage", "V", 110, Reader::UInt16, Conversion::Div1000Mul1_47, DisplayClass::Decimal},
    {"Reg 5V input Curr", "mA", 112, Reader::UInt16, Conversion::Mul0_2, DisplayClass::Decimal},
    {"Reg 3.3V input Curr", "mA", 114, Reader::UInt16, Conversion::Mul0_2, DisplayClass::Decimal},
    {"BB_T_Output", "deg C", 116, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"Bus VBatt Curr", "mA", 118, Reader::UInt16, Conversion::AsRead, DisplayClass::Decimal},
    {"Bus 5V Curr", "mA", 120, Reader::UInt16, Conversion::Mul0_2, DisplayClass::Decimal},
    {"Bus 3.3V Voltage", "V", 122, Reader::UInt16, Conversion::Div1000, DisplayClass::Decimal},
    {"Bus 3.3V Curr", "mA", 124, Reader::UInt16, Conversion::Mul0_2, DisplayClass::Decimal},
    {"Bus VBatt Voltage", "V", 126, Reader::UInt16, Conversion::Mul0_0022, DisplayClass::Decimal},
    {"Bus 5V Voltage", "V", 128, Reader::UInt16, Conversion::Mul0_00147, DisplayClass::Decimal},
    {"EPS 5v Curr", "mA", 130, Reader::UInt16, Conversion::Mul100, DisplayClass::Decimal},
    {"EPS 5V Voltage", "V", 132, Reader::UInt16, Conversion::Mul0_00147, DisplayClass::Decimal},
    {"EPS 3.3V Curr", "mA", 134, Reader::UInt16, Conversion::Mul100, DisplayClass::Decimal},
    {"BB_EPS_batt_I", "counts", 136, Reader::UInt16, Conversion::BatteryCurrent, DisplayClass::Decimal},
    {"EPS 3.3V Voltage", "V", 138, Reader::UInt16, Conversion::Div1000, DisplayClass::Decimal},
    {"Battery Temp", "counts", 140, Reader::UInt16, Conversion::BatteryPolynomial, DisplayClass::Decimal},
    {"IOE1 IOE STATE", "", 142, Reader::Byte, Conversion::AsRead, DisplayClass::Hex},
    {"IOE1 IOE MODE", "", 143, Reader::Byte, Conversion::AsRead, DisplayClass::Hex},
    {"FCPU1 IOE STATE", "", 144, Reader::Byte, Conversion::AsRead, DisplayClass::Hex},
    {"FCPU1 IOE MODE", "", 145, Reader::Byte, Conversion::AsRead, DisplayClass::Hex},
    {"ADCS1 IOE STATE", "", 146, Reader::Byte, Conversion::AsRead, DisplayClass::Hex},
    {"ADCS1 IOE MODE", "", 147, Reader::Byte, Conversion::AsRead, DisplayClass::Hex},
    {"EPS IOE STATE", "", 148, Reader::Byte, Conversion::AsRead, DisplayClass::Hex},
    {"EPS IOE MODE", "", 149, Reader::Byte, Conversion::AsRead, DisplayClass::Hex},
    {"MZINT1 IOE STATE", "", 150, Reader::Byte, Conversion::AsRead, DisplayClass::Hex},
    {"MZINT1 IOE MODE", "", 151, Reader::Byte, Conversion::AsRead, DisplayClass::Hex},
    {"ACB Temp 0", "deg C", 152, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"ACB Temp 1", "deg C", 154, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"ACB VBATT Voltage", "V", 156, Reader::UInt16, Conversion::Mul0_0022, DisplayClass::Decimal},
    {"ACB VBATT Curr", "mA", 158, Reader::UInt16, Conversion::Div10, DisplayClass::Decimal},
    {"ACB 5V Voltage", "V", 160, Reader::UInt16, Conversion::Mul0_0013, DisplayClass::Decimal},
    {"ACB 5V Curr", "mA", 162, Reader::UInt16, Conversion::Div10, DisplayClass::Decimal},
    {"ACB 3V3 Voltage", "V", 164, Reader::UInt16, Conversion::Mul1000, DisplayClass::Decimal},
    {"ACB 3V3 Curr", "mA", 166, Reader::UInt16, Conversion::Div10, DisplayClass::Decimal},
    {"FCPU Temp 0", "deg C", 168, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"FCPU Temp 1", "deg C", 170, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"LI 3V3 Voltage", "V", 172, Reader::UInt16, Conversion::Div1000, DisplayClass::Decimal},
    {"FCPU 3V3 Curr", "mA", 174, Reader::UInt16, Conversion::Div10, DisplayClass::Decimal},
    {"LI 3V3 Curr", "mA", 176, Reader::UInt16, Conversion::Div10, DisplayClass::Decimal},
    {"FCPU 3V3 Voltage", "V", 178, Reader::UInt16, Conversion::Div1000, DisplayClass::Decimal},
    {"LI VBATT Voltage", "V", 180, Reader::UInt16, Conversion::Mul0_0022, DisplayClass::Decimal},
    {"LI VBATT Curr", "mA", 182, Reader::UInt16, Conversion::Div10, DisplayClass::Decimal},
    {"-Z Mag X", "Gauss", 184, Reader::UInt16, Conversion::Div219, DisplayClass::Decimal},
    {"-Z Mag Y", "Gauss", 186, Reader::UInt16, Conversion::Div219, DisplayClass::Decimal},
    {"-Z Mag Z", "Gauss", 188, Reader::UInt16, Conversion::Div219, DisplayClass::Decimal},
    {"-Z Temp 0", "deg C", 190, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"-Z Temp 1", "deg C", 192, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"+Z Temp 0", "deg C", 194, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"+Z Temp 1", "deg C", 196, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"-X Temp 0", "deg C", 198, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"-X Temp 1", "deg C", 200, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"+X Temp 0", "deg C", 202, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"+X Temp 1", "deg C", 204, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"-Y Temp 0", "deg C", 206, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"-Y Temp 1", "deg C", 208, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"+Y Temp 0", "deg C", 210, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"+Y Temp 1", "deg C", 212, Reader::UInt16, Conversion::Lm20Celsius, DisplayClass::Decimal},
    {"-Z Photodiode", "V", 214, Reader::UInt16, Conversion::AsRead, DisplayClass::Decimal},
    {"+Z Photodiode", "V", 216, Reader::UInt16, Conversion::AsRead, DisplayClass::Decimal},
    {"-X Photodiode", "V", 218, Reader::UInt16, Conversion::AsRead, DisplayClass::Decimal},
    {"+X Photodiode", "V", 220, Reader::UInt16, Conversion::AsRead, DisplayClass::Decimal},
    {"-Y Photodiode", "V", 222, Reader::UInt16, Conversion::AsRead, DisplayClass::Decimal},
    {"+Y Photodiode", "V", 224, Reader::UInt16, Conversion::AsRead, DisplayClass::Decimal},
    {"+X Mag X", "Gauss", 226, Reader::UInt16, Conversion::Div219, DisplayClass::Decimal},
    {"+X Mag Y", "Gauss", 228, Reader::UInt16, Conversion::Div219, DisplayClass::Decimal},
    {"+X Mag Z", "Gauss", 230, Reader::UInt16, Conversion::Div219, DisplayClass::Decimal},
    {"Exp md5sum p1", "", 232, Reader::UInt32, Conversion::AsRead, DisplayClass::Hex},
    {"Exp md5sum p2", "", 236, Reader::UInt32, Conversion::AsRead, DisplayClass::Hex},
    {"Exp md5sum p3", "", 240, Reader::UInt32, Conversion::AsRead, DisplayClass::Hex},
    {"Exp md5sum p4", "", 244, Reader::UInt32, Conversion::AsRead, DisplayClass::Hex},
    {"Exp status data", "", 248, Reader::Byte, Conversion::AsRead, DisplayClass::Integer},
    {"Cove Num Successes", "", 249, Reader::UInt16, Conversion::AsRead, DisplayClass::Integer},
    {"Cove Num Failures", "", 251, Reader::UInt16, Conversion::AsRead, DisplayClass::Integer},
}};

namespace detail {
// Walks the rows while keeping the position at which the next one has to start. The first row
// begins at 29 and takes four bytes, so the second must say 33; its two bytes then lead to 35, and
// so on.
constexpr bool fieldsArePacked()
{
    std::uint16_t next = kPayloadFirstPosition;
    for (const FieldDescriptor& field : kFieldTable) {
        // A position above the expected one is a gap, one below it an overlap; rows out of order
        // fail here too.
        if (field.position != next)
            return false;
        // The sum is computed as int, hence the cast back to the type of a position.
        next = static_cast<std::uint16_t>(next + readerWidth(field.reader));
    }
    // Catches a table that is packed but ends too early or too late. The last row starts at 251
    // and takes two bytes, which leads to 253, one past the payload.
    return next == kPayloadLastPosition + 1;
}
} // namespace detail

// An std::array always has its declared size, so this does not count the rows: it pins kFieldCount
// to 111.
static_assert(kFieldTable.size() == 111);
static_assert(detail::fieldsArePacked(),
              "fields must cover positions 29 to 252 in order, without gaps or overlaps");

/// The index of the field captioned @p caption. Used in a constant expression,
/// a caption that names no field does not compile.
constexpr std::size_t fieldIndex(std::string_view caption)
{
    // A linear search that stops at the first match: "+X Temp 0" is found at index 89, the row at
    // position 202. At run time this can cost 111 comparisons, so a caller in a loop does well to
    // keep the index in a constant.
    for (std::size_t i = 0; i < kFieldTable.size(); ++i)
        if (kFieldTable[i].caption == caption)
            return i;
    // A throw cannot be part of a constant expression, which is what turns a misspelt caption into
    // a compile error. In a call evaluated at run time the same line throws std::invalid_argument,
    // which the caller has to expect.
    throw std::invalid_argument("no field has this caption");
}

namespace detail {
// Builds on fieldIndex() returning the first match: a caption is unique exactly when looking it up
// leads back to its own row.
constexpr bool captionsAreUnique()
{
    // If rows 3 and 7 shared a caption, the lookup for row 7 would return 3 and the check would
    // fail. The throw in fieldIndex() is never reached from here, because each caption searched
    // for comes from the table itself.
    for (std::size_t i = 0; i < kFieldTable.size(); ++i)
        if (fieldIndex(kFieldTable[i].caption) != i)
            return false;
    return true;
}
} // namespace detail

// Without this, a repeated caption would compile and fieldIndex() would quietly give the first of
// the two rows, leaving the second out of reach by name.
static_assert(detail::captionsAreUnique(), "a caption names one field");

/// The field charted after every decoded file.
inline constexpr std::size_t kDefaultChartField = fieldIndex("+X Temp 0");

/// The descriptor of field `index` (0 to 110).
constexpr const FieldDescriptor& fieldDescriptor(std::size_t index)
{
    // The index is not checked here: at run time it must be below kFieldCount, while in a constant
    // expression a larger one does not compile. The reference is to the table itself and stays
    // valid for the whole run.
    return kFieldTable[index];
}

} // namespace veltra
