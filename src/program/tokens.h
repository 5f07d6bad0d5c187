// The keyword table: one row per eight token codes, starting at 0x80;
// unassigned codes hold "". A constant the compiler sees, so that the
// tables built from it are built at compile time, not at every start.
#ifndef TOKENS_H
#define TOKENS_H

inline constexpr const char *tokens[128] = {
	/* 0x80 */ "END", "FOR", "RESET", "SET", "CLS", "", "", "NEXT",
	/* 0x88 */ "DATA", "INPUT", "DIM", "READ", "LET", "GOTO", "RUN", "IF",
	/* 0x90 */ "RESTORE", "GOSUB", "RETURN", "REM", "STOP", "ELSE", "COPY", "COLOR",
	/* 0x98 */ "VERIFY", "", "", "", "CRUN", "MODE", "SOUND", "",
	/* 0xA0 */ "OUT", "", "", "", "", "", "", "",
	/* 0xA8 */ "", "", "", "", "", "", "", "LPRINT",
	/* 0xB0 */ "", "POKE", "PRINT", "CONT", "LIST", "LLIST", "", "",
	/* 0xB8 */ "CLEAR", "CLOAD", "CSAVE", "NEW", "TAB(", "TO", "", "USING",
	/* 0xC0 */ "", "USR", "", "", "", "", "POINT", "",
	/* 0xC8 */ "", "INKEY$", "THEN", "NOT", "STEP", "+", "-", "*",
	/* 0xD0 */ "/", "^", "AND", "OR", ">", "=", "<", "SGN",
	/* 0xD8 */ "INT", "ABS", "", "INP", "", "SQR", "RND", "LOG",
	/* 0xE0 */ "EXP", "COS", "SIN", "TAN", "ATN", "PEEK", "", "",
	/* 0xE8 */ "", "", "", "", "", "", "", "",
	/* 0xF0 */ "", "", "", "LEN", "STR$", "VAL", "ASC", "CHR$",
	/* 0xF8 */ "LEFT$", "RIGHT$", "MID$", "", "", "", "", "",
};

#endif
