// IRDB CSV files: a header "functionname,protocol,device,subdevice,function"
// and a row per button, e.g. "POWER,NEC1,4,-1,8": the protocol's name and
// its parameters as decimal numbers, -1 for a subdevice there is none of.
#include "form_scan.h"
#include "ir_databases.h"

#include <initializer_list>

namespace {

// The order is that of the fields in a row, since read_row stores the nth field at index n.
enum Column : uint8_t { FUNCTIONNAME, PROTOCOL, DEVICE, SUBDEVICE, FUNCTION, COLUMN_COUNT };
constexpr const char *COLUMN_NAMES[COLUMN_COUNT] = {"functionname", "protocol", "device",
                                                    "subdevice", "function"};
constexpr size_t PROTOCOL_NAME_MAX = 31;
// The magnitude of the lowest 32-bit number, one more than that of the highest.
constexpr uint64_t INT32_MAGNITUDE_MAX = 2'147'483'648;

struct Row {
    IrSpan fields[COLUMN_COUNT];
    // Filled for device, subdevice and function; the entries of the two text columns stay 0.
    int32_t numbers[COLUMN_COUNT] = {}; // of the numeric columns
    uint32_t line = 0;
};

IrSpan unquoted(IrSpan field) {
    field = ir_trim(field);
    // The length check keeps a lone quote from counting as both the opening and the closing one.
    // Blanks inside the quotes stay, as trimming comes before.
    if (field.length >= 2 && field.text[0] == '"' && field.text[field.length - 1] == '"') {
        ++field.text;
        field.length -= 2;
    }
    return field;
}

// A decimal number, a '-' before it allowed, within 32 bits.
bool read_int32(const IrSpan &field, int32_t &value) {
    IrSpan digits = field;
    const bool negative = digits.length > 0 && digits.text[0] == '-';
    if (negative) {
        ++digits.text;
        --digits.length;
    }
    uint64_t magnitude = 0;
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
    const uint64_t max = negative ? INT32_MAGNITUDE_MAX : INT32_MAGNITUDE_MAX - 1;
    if (ir_span_decimal(digits, max, magnitude) != IR_NUMBER_OK) {
        return false;
    }
    // The sign is applied in 64 bits because 2147483648 does not fit 32 bits until it is negated.
    const auto signed_magnitude = static_cast<int64_t>(magnitude);
    value = static_cast<int32_t>(negative ? -signed_magnitude : signed_magnitude);
    return true;
}

bool read_row(const IrSpan &line, Row &row, IrFormError &error) {
    IrSpan rest = line;
    IrSpan field;
    size_t count = 0;
    while (ir_next_field(rest, field)) {
        // Surplus fields are counted but not stored, which keeps the array in bounds and lets the
        // refusal give the real number found.
        if (count < COLUMN_COUNT) {
            row.fields[count] = unquoted(field);
        }
        ++count;
    }
    row.line = line.line;
    // Checked before the numbers are read, so that a short row is refused for its field count and
    // not for an empty number.
    if (count != COLUMN_COUNT) {
        ir_blame(error, line);
        return ir_refuse(error,
                         "expected 5 fields (functionname,protocol,device,subdevice,function), "
                         "found %zu",
                         count);
    }
    for (const Column c : {DEVICE, SUBDEVICE, FUNCTION}) {
        if (!read_int32(row.fields[c], row.numbers[c])) {
            ir_blame(error, row.fields[c]);
            return ir_refuse(error, "expected a whole number for %s, found '%s'", COLUMN_NAMES[c],
                             error.token);
        }
    }
    return true;
}

bool add_row(const Row &row, IrTransmission &out, IrFormResult &result, IrFormError &error) {
    const IrSpan &name = row.fields[FUNCTIONNAME];
    // Copied first because the refusal further down quotes the name from the result.
    if (!ir_span_copy(name, result.signal_name, sizeof result.signal_name)) {
        ir_blame(error, name);
        return ir_refuse(error, "a functionname longer than %zu characters", IR_FORM_NAME_MAX);
    }
    char protocol[PROTOCOL_NAME_MAX + 1];
    const IrSpan &protocol_field = row.fields[PROTOCOL];
    // A protocol name too long for the buffer counts as unknown, so a shortened one is never
    // looked up.
    const uint8_t status =
        ir_span_copy(protocol_field, protocol, sizeof protocol)
            ? ir_add_irdb_frames(out, protocol, row.numbers[DEVICE], row.numbers[SUBDEVICE],
                                 row.numbers[FUNCTION], 0)
            : static_cast<uint8_t>(IR_UNKNOWN_PROTOCOL);
    if (status != IR_OK) {
        ir_blame(error, protocol_field);
        return ir_refuse(error, "row '%s' (%s, device %d, subdevice %d, function %d): %s",
                         result.signal_name, error.token, static_cast<int>(row.numbers[DEVICE]),
                         static_cast<int>(row.numbers[SUBDEVICE]),
                         static_cast<int>(row.numbers[FUNCTION]), ir_status_text(status));
    }
    // A protocol's frames come at its protocol's carrier.
    result.carrier_given = true;
    result.duty_given = true;
    return true;
}

} // namespace

namespace {

// The rows one after the other, each checked; the header skipped.
struct Rows {
    IrLines lines;
    bool header = false;
    // Rows that passed read_row, the header not among them; both readers use it to tell a file
    // that holds only the header.
    size_t count = 0;
};

// The next row into row; false at the end or at a refused row (error set).
bool next_row(Rows &rows, Row &row, bool &refused, IrFormError &error) {
    IrSpan line;
    while (ir_next_line(rows.lines, line)) {
        if (ir_trim(line).length == 0) {
            continue;
        }
        if (!rows.header) {
            rows.header = true; // the form's detection has checked it
            continue;
        }
        row = Row{};
        refused = !read_row(line, row, error);
        if (!refused) {
            ++rows.count;
        }
        return !refused;
    }
    return false;
}

} // namespace

// Every row is checked; the first one of the functionname asked for (or the
// first of all) is read.
bool ir_read_irdb(const char *text, size_t length, const IrFormRequest &request,
                  IrTransmission &out, IrFormResult &result, IrFormError &error) {
    const char *wanted = request.signal_name != nullptr && request.signal_name[0] != '\0'
                             ? request.signal_name
                             : nullptr;
    Rows rows{ir_lines(text, length)};
    bool found = false;
    bool refused = false;
    Row chosen;
    Row row;
    IrNameList names;
    while (next_row(rows, row, refused, error)) {
        ir_name_list_add(names, row.fields[FUNCTIONNAME]);
        if (!found && (wanted == nullptr || ir_span_is(row.fields[FUNCTIONNAME], wanted))) {
            found = true;
            chosen = row;
        }
    }
    // Must come before the line is cleared below, so that a refused row keeps its place in the
    // error.
    if (refused) {
        return false;
    }
    ir_blame_line(error, 0);
    if (rows.count == 0) {
        return ir_refuse(error, "no rows in it, only the header");
    }
    // With no name asked for, the first row is always found, so wanted is not null here.
    if (!found) {
        return ir_refuse(error, "no row with the functionname '%.*s'; its functionnames: %s",
                         static_cast<int>(IR_FORM_NAME_MAX), wanted, names.text);
    }
    return add_row(chosen, out, result, error);
}

// Rows are handed over as they are read, so those before a malformed row have been visited when
// this returns false. A visit that returns false ends the reading at once, leaving later rows
// unchecked, and the result is still true.
bool ir_visit_irdb(const char *text, size_t length, const IrFormRequest &request,
                   IrTransmission &scratch, IrSignalVisit visit, void *context,
                   IrFormError &error) {
    (void)request; // the rows bring their protocols' carriers
    Rows rows{ir_lines(text, length)};
    bool refused = false;
    Row row;
    bool going = true;
    while (going && next_row(rows, row, refused, error)) {
        IrFormResult result;
        // Kept apart from the caller's error: a row whose protocol or name is refused is reported
        // to the visit as unreadable and the next row follows.
        IrFormError row_error;
        // One transmission serves all the rows, so the frames of the row before are removed first.
        ir_clear(scratch);
        const bool readable = add_row(row, scratch, result, row_error);
        if (!readable) {
            ir_span_copy_cut(row.fields[FUNCTIONNAME], result.signal_name,
                             sizeof result.signal_name);
        }
        // The name and the error passed are locals of this turn of the loop, valid only during the
        // visit.
        going = visit(context, {result.signal_name, readable, &scratch, &row_error});
    }
    if (refused) {
        return false;
    }
    ir_blame_line(error, 0);
    return rows.count > 0 || ir_refuse(error, "no rows in it, only the header");
}
