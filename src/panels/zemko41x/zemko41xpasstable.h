#pragma once

#include <QString>

#include <vector>

// The controller's fixed register map, as the worker serves it: one row per
// request flag, in the order of service within a pass.
enum class Zemko41XOperation {
    ReadRegisters,  // function 3
    WriteRegisters, // function 16
    ReadBits,       // function 1
    WriteBits,      // function 15
    ReloadInterval, // no transaction: take over the panel's poll interval
    Nothing         // raised and cleared, nothing sent
};

// Which of the panel's images a row moves.
enum class Zemko41XImage { None, Measured, Outputs, Coils, Params, Scratch };

struct Zemko41XRow
{
    int code;  // the request flag served and the code reported
    int item;  // register-map item: the read code, or the write code - 500
    Zemko41XOperation operation;
    int address;
    int count;
    Zemko41XImage image;
    int offset;           // first image position
    bool stays;           // continuous read: the flag stays raised
    bool needsRead;       // a whole-block write, refused until the block was read
    bool reported;        // success emits the code to the panel
    const char* failureText; // null: the row has none of its own
    const char* debugText;
};

// Every row, top to bottom.
const std::vector<Zemko41XRow>& zemko41xPassTable();

// Number of items (1 to 35) and of request codes (0 to 802).
constexpr int zemko41xItemCount = 36;
constexpr int zemko41xCodeCount = 803;

// The message-log text of a failed row: its failure text, or else its debug
// text without the " modbus recevie " lead and outer blanks.
QString zemko41xFailureText(const Zemko41XRow& row);

bool zemko41xIsRead(const Zemko41XRow& row);
bool zemko41xIsWrite(const Zemko41XRow& row);
