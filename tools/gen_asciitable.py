#!/usr/bin/env python3
"""Writes the ASCII conversion table text shown by the table window.

Usage: tools/gen_asciitable.py [output]   (default: src/resources/asciitable.txt)

One line per code 0..127, 76 characters each, CR LF after every line.
"""

import os
import sys

VALUE_WIDTH = 29

# Value texts of the codes that are not a bare digit or letter.
VALUES = {
    0: "NUL (Null character)",
    1: "SOH (Start of header)",
    2: "STX (Start of text)",
    3: "ETX (End of text)",
    4: "EOT (End of transmission)",
    5: "ENQ (Enquiry)",
    6: "ACK (Acknowledgement)",
    7: "BEL (Bell)",
    8: "BS (Backspace)",
    9: "HT (Horizontal tab)",
    10: "LF (Line feed)",
    11: "VT (Vertical tab)",
    12: "FF (Form feed)",
    13: "CR (Carriage return)",
    14: "SO (Shift out)",
    15: "SI (Shift in)",
    16: "DLE (Data link escape)",
    17: "DC1 (Device control 1) (XON)",
    18: "DC2 (Device control 2)",
    19: "DC3 (Device control 3) (XOFF)",
    20: "DC4 (Device control 4)",
    21: "NAK (Negative acknowledge)",
    22: "SYN (Synchronous idle)",
    23: "ETB (End of transmission block)",
    24: "CAN (Cancel)",
    25: "EM (End of medium)",
    26: "SUB (Substitute)",
    27: "ESC (Escape)",
    28: "FS (File separator)",
    29: "GS (Group separator)",
    30: "RS (Record Separator)",
    31: "US (Unit Separator)",
    32: "<space>",
    33: "! (Exclamation mark)",
    34: '" (Double quotes)',
    35: "# (Hash)",
    36: "$ (Dollar sign)",
    37: "% (Percentage sign)",
    38: "& (Ampersand)",
    39: "' (Single quote)",
    40: "( (Left/opening parenthesis)",
    41: ") (Right/closing parenthesis)",
    42: "* (Asterisk)",
    43: "+ (Plus sign)",
    44: ", (Comma)",
    45: "- ( Minus sign/dash)",
    46: ". (Full stop/period/dot)",
    47: "/ (Forward slash)",
    58: ": (Colon)",
    59: "; (Semi-colon)",
    60: "< (Less than sign)",
    61: "= (Equals sign)",
    62: "> (Greater than sign)",
    63: "? (Question Mark)",
    64: "@ (At symbol)",
    91: "[ (Left/opening bracket)",
    92: "\\ (Backslash)",
    93: "] (Right/closing bracket)",
    94: "^ (Caret)",
    95: "_ (Underscore)",
    96: "` (Back single quote)",
    123: "{ (Left/opening brace)",
    124: "| (Vertical bar/pipe)",
    125: "} (Right/closing brace)",
    126: "~ (Tilde)",
    127: "DEL (Delete)",
}

# Caret forms that differ from "^" + chr(code + 64).
CARET_EXCEPTIONS = {28: "^|", 31: "^-"}


def value_text(code):
    # Digits and letters stand alone.
    return VALUES.get(code, chr(code))


def caret_form(code):
    if code >= 32:
        return "  "
    return CARET_EXCEPTIONS.get(code, "^" + chr(code + 64))


def table_line(code):
    value = value_text(code)[:VALUE_WIDTH].ljust(VALUE_WIDTH)
    return ("   %03d       %03X      %03o     %s    %s   %s"
            % (code, code, code, format(code, "08b"), caret_form(code), value))


def table_bytes():
    lines = [table_line(code) for code in range(128)]
    assert all(len(line) == 76 for line in lines)
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        root, "src", "resources", "asciitable.txt")
    data = table_bytes()
    with open(out, "wb") as f:
        f.write(data)
    print("%s: %d bytes" % (out, len(data)))


if __name__ == "__main__":
    main()
