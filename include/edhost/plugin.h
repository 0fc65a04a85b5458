// SPDX-License-Identifier: Apache-2.0
/* The interface between edhost and a command library: everything both sides
 * share, in one header that compiles as C (C99 and later) and as C++.
 *
 * A command library is a shared library that edhost loads with dlopen. It
 * exports cnt1entd, which hands edhost one module record naming the library's
 * commands and their entry functions through vrmcnmnt; edhost then calls an
 * entry function once per run of its command. The entry function reaches the
 * store only through the four command services below, reports through a
 * message key left in the reply buffer and a return code, and may trace
 * through the RAS1 functions. edhost-plugin(7) tells the rest: where
 * libraries and message files go, what a statement may do, the response's
 * form, the store's tables, transactions and exit statuses.
 *
 * Every name here has C linkage under its plain name. The layouts are those
 * of a 64-bit Linux target (LP64); the static assertions below refuse any
 * other. Strings are NUL-terminated; heap memory handed across the interface
 * comes from malloc and is released with free.
 */
#ifndef EDHOST_PLUGIN_H
#define EDHOST_PLUGIN_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* Makes a definition visible to edhost: a library built with hidden
 * visibility (as it should be) exports exactly the names declared with it. */
#if defined(__GNUC__)
#define EDHOST_PLUGIN_VISIBLE __attribute__((visibility("default")))
#define EDHOST_PLUGIN_PRINTF(at, first) __attribute__((__format__(__printf__, at, first)))
#else
#define EDHOST_PLUGIN_VISIBLE
#define EDHOST_PLUGIN_PRINTF(at, first)
#endif
/* EDHOST_PLUGIN_EXPORT declares a name of the interface; EDHOST_PLUGIN_DEFINE
 * starts the definition of a variable that is one. */
#ifdef __cplusplus
#define EDHOST_PLUGIN_EXPORT extern "C" EDHOST_PLUGIN_VISIBLE
#define EDHOST_PLUGIN_DEFINE extern "C" EDHOST_PLUGIN_VISIBLE
#else
#define EDHOST_PLUGIN_EXPORT extern EDHOST_PLUGIN_VISIBLE
#define EDHOST_PLUGIN_DEFINE EDHOST_PLUGIN_VISIBLE
#endif

/* A compile-time check: static_assert in C++, _Static_assert in C11, and a
 * typedef of an array whose size is negative when the check fails in C99. */
#if defined(__cplusplus)
#define EDHOST_PLUGIN_CHECK(condition, name) static_assert(condition, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define EDHOST_PLUGIN_CHECK(condition, name) _Static_assert(condition, #name)
#else
#define EDHOST_PLUGIN_CHECK(condition, name) \
  typedef char edhost_plugin_check_##name[(condition) ? 1 : -1]
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The reply ------------------------------------------------------------
 *
 * The entry function leaves in the reply buffer either the empty text or one
 * message key, which edhost turns into the text the user reads from the
 * command's message file:
 *
 *   NUMBER "@S"                              "003E@S"
 *   NUMBER "@S@" COUNT ("@" PARAMETER)...    "005E@S@1@1000"
 *
 * NUMBER is three decimal digits and a severity letter: E (an error, shown on
 * standard error) or I (information, on standard output). COUNT is one
 * decimal digit, 1 to 9, the number of parameters that follow, each after an
 * "@". A last parameter "HP" counts among them and is not shown: it says that
 * the message names the store. A parameter may hold "@" only if it is the
 * first: the pieces beyond COUNT belong to it.
 *
 * edhost's buffer holds EDHOST_REPLY_CAPACITY bytes, NUL included; the
 * capacity is not passed to the entry function, which must never write more.
 * The buffer is edhost's and lives for the one call; the entry function must
 * not change the pointer *reply, and must leave a NUL within the capacity. A
 * reply that breaks either rule, or a return code outside 0 to 63, undoes the
 * run (exit status 70). */
#define EDHOST_REPLY_CAPACITY 256
/* The separator of a key's fields, and the number's length (digits and the
 * severity letter). */
#define EDHOST_KEY_SEPARATOR '@'
#define EDHOST_KEY_NUMBER_LENGTH 4
#define EDHOST_KEY_MAX_PARAMETERS 9

/* ---- The entry function ----------------------------------------------------
 *
 * Called once per run of the command, on edhost's only thread; it returns
 * only when the command is finished, with its return code (0 to 63, which
 * becomes edhost's exit status: 0 done, by custom 2 not permitted, 6 refused
 * input, 8 a statement not accepted).
 *
 *   argc, argv       the command line: argv[0] the program, argv[1] the
 *                    command's name, from argv[2] on the command's own words,
 *                    edhost's options already taken out; argv[argc] is null.
 *                    edhost's; valid for the call.
 *   reply            the address of edhost's reply buffer (see above).
 *   unused4, unused5 null and 0: not to be read.
 *   requestOutValue  an int of edhost's, to be passed as issueSoapRequest's
 *                    fifth argument; may be ignored.
 *   firstIndicator,  one char each of edhost's, which the command may set
 *   secondIndicator  (the in-tree commands store 'Y' and 'N'); edhost traces
 *                    them and gives them no other meaning.
 *   hostContext      edhost's handle of this run, opaque; to be passed as
 *                    issueSoapRequest's first argument. Valid for the call. */
typedef int (*CommandEntryFunction)(int argc, char **argv, char **reply, char *unused4, int unused5,
                                    int *requestOutValue, char *firstIndicator,
                                    char *secondIndicator, void *hostContext);

/* ---- The registration ------------------------------------------------------
 *
 * One command of a module: its name, NUL-terminated within the 40 bytes and
 * not empty (the name the user types), and its entry function, not null. */
typedef struct ModuleEntry {
  char name[40];
  CommandEntryFunction function;
} ModuleEntry;

/* What a library hands to vrmcnmnt: the module's name, NUL-terminated within
 * the 256 bytes and not empty, its entries and their number, 1 to 256. */
typedef struct ModuleRecord {
  char name[256];
  const ModuleEntry *entries;
  uint64_t entryCount;
} ModuleRecord;

EDHOST_PLUGIN_CHECK(sizeof(ModuleEntry) == 48, module_entry_is_48_bytes);
EDHOST_PLUGIN_CHECK(offsetof(ModuleEntry, name) == 0, module_entry_name_at_0);
EDHOST_PLUGIN_CHECK(offsetof(ModuleEntry, function) == 40, module_entry_function_at_40);
EDHOST_PLUGIN_CHECK(sizeof(ModuleRecord) == 272, module_record_is_272_bytes);
EDHOST_PLUGIN_CHECK(offsetof(ModuleRecord, name) == 0, module_record_name_at_0);
EDHOST_PLUGIN_CHECK(offsetof(ModuleRecord, entries) == 256, module_record_entries_at_256);
EDHOST_PLUGIN_CHECK(offsetof(ModuleRecord, entryCount) == 264, module_record_count_at_264);

/* The most entries a module record may have. */
#define EDHOST_MAX_MODULE_ENTRIES 256

/* Defined by the library: edhost calls it once, right after loading the
 * library, and the library calls vrmcnmnt from it with its module record.
 * edhost copies the names and function pointers, so the record may be
 * constant data; the functions must stay valid while the library is loaded
 * (edhost never unloads it). */
EDHOST_PLUGIN_EXPORT void cnt1entd(void); /* NOLINT(readability-redundant-declaration) */

/* The library's entry list, the entries its module record points to
 * (exported by convention; edhost reads the record it is handed). */
EDHOST_PLUGIN_EXPORT const ModuleEntry
    CNT1_entryList[]; /* NOLINT(readability-redundant-declaration) */

/* edhost's contents registration, to be called from cnt1entd only. Checks
 * the record (the names terminated and not empty, 1 to 256 entries, the list
 * and every function present) and keeps a copy of its names and functions,
 * no pointer into it. reserved: null. Returns 0 when the record was
 * accepted, 1 when it was refused or when called outside cnt1entd; a
 * library whose cnt1entd registered no usable record is not loaded (exit
 * status 68). */
int vrmcnmnt(ModuleRecord *module, void *reserved);

/* ---- The interface marker --------------------------------------------------
 *
 * Optional: a library that exports edhost_plugin_magic says which interface
 * it was built for, and edhost refuses one built for another with a message
 * saying both versions. EDHOST_PLUGIN_MAGIC_BLOCK defines it, once, in one
 * source of the library (edhost_add_command of the CMake package defines it
 * itself). */
#define EDHOST_PLUGIN_MAGIC 0x50484445u
#define EDHOST_PLUGIN_INTERFACE 1u
typedef struct EdhostPluginMagic {
  uint32_t magic;
  uint32_t interfaceVersion;
  uint32_t moduleRecordSize;
  uint32_t moduleEntrySize;
} EdhostPluginMagic;
EDHOST_PLUGIN_CHECK(sizeof(EdhostPluginMagic) == 16, interface_marker_is_16_bytes);
EDHOST_PLUGIN_EXPORT const EdhostPluginMagic edhost_plugin_magic;
#define EDHOST_PLUGIN_MAGIC_BLOCK                                                   \
  EDHOST_PLUGIN_DEFINE const EdhostPluginMagic edhost_plugin_magic = {              \
      EDHOST_PLUGIN_MAGIC, EDHOST_PLUGIN_INTERFACE, (uint32_t)sizeof(ModuleRecord), \
      (uint32_t)sizeof(ModuleEntry)}

/* ---- The command services --------------------------------------------------
 *
 * Provided by edhost, valid only during a call of an entry function. */

/* Runs one SQL statement in the command's transaction.
 *   hostContext  the entry function's.
 *   request      one statement of data access (SELECT, INSERT, UPDATE,
 *                DELETE, WITH, VALUES); read, never kept or written.
 *   reserved     null.
 *   response     receives the response text: edhost's, valid until the
 *                entry function returns, never to be written or freed; null
 *                on a return of -1. May itself be null.
 *   outValue     receives the number of rows the statement changed when it
 *                was accepted; may be null.
 * Returns 0 when the statement was accepted; -1 when it was never run (no
 * valid host context or statement, or the host ran out of memory: the run is
 * then undone); any other value (the store's result code, else 1) when the
 * store refused it. A refused statement's response is a fault. */
int issueSoapRequest(void *hostContext, char *request, void *reserved, char **response,
                     int *outValue);

/* Turns a response into rows of strings.
 *   response     a text from issueSoapRequest, unchanged.
 *   rowCount     receives the number of rows (0 on any failure).
 *   columnCount  the number of columns the statement selects, above 0.
 *   values       receives *rowCount x columnCount strings, row after row
 *                (row r, column c at r * columnCount + c), or null when there
 *                are no rows. The array and every string come from malloc and
 *                are the caller's: free each string, then the array (or call
 *                deleteValuesArray of libdeleteeventdest.so with the number
 *                of strings). A NULL in the store reads as the empty text.
 * Returns 0 when parsed; 1 a text that is not a response; 2 the response is
 * a fault (the statement was refused); 3 the rows have another number of
 * columns; 4 out of memory; 5 a null argument or columnCount below 1. Every
 * failure but 2 also undoes the run (a host failure, exit status 69). */
int parseSoapResponseIntoArray(char *response, int *rowCount, int columnCount, char ***values);

/* True when the account that runs the command is an administrator of the
 * store: only then are statements that change the store accepted. */
bool getUserAuthorization(void);

/* Shows message messageNumber of the message file messageFile (a plain file
 * name such as "zixcounteventdestErr.xml", looked up in edhost's message
 * directories) with parameters[0] to parameters[parameterCount - 1] for
 * "{1}" to "{N}". A prompt message (prompt="yes") is shown without a line end
 * on standard error, an E message on standard error, others on standard
 * output. The texts are read during the call only; none is kept. one: the
 * int 1; displayFlag: 0 or 1, not used. parameters may be null when
 * parameterCount is 0; a null parameter shows as the empty text. Returns 0,
 * or -1 for a null messageNumber or a parameterCount outside 0 to 9. A file
 * or number that is not found shows the key itself. */
int displayMsg(char *messageNumber, char **parameters, char *messageFile, int one,
               int parameterCount, int displayFlag);

/* ---- Tracing ----------------------------------------------------------------
 *
 * A traced function hands edhost static records of its own. Users choose the
 * level with --trace or EDHOST_TRACE; a traced function takes it once per
 * call (the cached level while cachedStamp equals *syncCounter, else
 * RAS1_Sync's) and tests these bits, no others. */
#define EDHOST_TRACE_DETAIL 0x01 /* detail lines */
#define EDHOST_TRACE_FLOW 0x40   /* entry and exit events */
#define EDHOST_TRACE_ERROR 0x80  /* error lines */

/* RAS1_Event's kinds: 0 at entry; 1 at exit followed by the result, an int
 * (a char pointer for a function whose record is named
 * EDHOST_TRACE_POINTER_EXIT_FUNCTION); 2 at exit without a result. */
#define EDHOST_TRACE_EVENT_ENTRY 0
#define EDHOST_TRACE_EVENT_EXIT_VALUE 1
#define EDHOST_TRACE_EVENT_EXIT_VOID 2
#define EDHOST_TRACE_POINTER_EXIT_FUNCTION "getDelimitedStringFromArray"

/* One per source unit, static. edhost reads sourceFile (and its length) for
 * its trace lines; the in-tree units fill the rest as follows: header 90 01 00
 * 00 00 00 00 02, compile date and time (__DATE__, __TIME__), level text
 * "1.15", component text "*", reserved 0, and buildInfo the library's
 * wqbld00 (may be null). */
typedef struct TraceUnitRecord {
  unsigned char header[8];
  const char *sourceFile;
  uint64_t sourceFileLength;
  const char *compileDate;
  uint64_t compileDateLength;
  const char *compileTime;
  uint64_t compileTimeLength;
  const char *levelText;
  uint64_t levelTextLength;
  const char *componentText;
  uint64_t componentTextLength;
  uint64_t reserved1;
  uint64_t reserved2;
  void (*buildInfo)(void **);
} TraceUnitRecord;

/* One per traced function, static and writable: RAS1_Sync refreshes
 * cachedLevel and cachedStamp. name (not NUL-terminated necessarily:
 * nameLength bytes) is the function's; line its first line; syncCounter
 * the unit's counter, an int32_t that starts at 1; flags 0x800 by custom;
 * the cached fields and reserved start at 0. */
typedef struct TraceFunctionRecord {
  TraceUnitRecord *unit;
  const char *name;
  int32_t nameLength;
  int32_t line;
  int32_t *syncCounter;
  uint32_t flags;
  int32_t cachedLevel;
  int32_t cachedStamp;
  unsigned char reserved[20];
} TraceFunctionRecord;

EDHOST_PLUGIN_CHECK(sizeof(TraceUnitRecord) == 112, unit_record_is_112_bytes);
EDHOST_PLUGIN_CHECK(offsetof(TraceUnitRecord, header) == 0, unit_header_at_0);
EDHOST_PLUGIN_CHECK(offsetof(TraceUnitRecord, sourceFile) == 8, unit_source_at_8);
EDHOST_PLUGIN_CHECK(offsetof(TraceUnitRecord, sourceFileLength) == 16, unit_source_length_at_16);
EDHOST_PLUGIN_CHECK(offsetof(TraceUnitRecord, compileDate) == 24, unit_date_at_24);
EDHOST_PLUGIN_CHECK(offsetof(TraceUnitRecord, compileDateLength) == 32, unit_date_length_at_32);
EDHOST_PLUGIN_CHECK(offsetof(TraceUnitRecord, compileTime) == 40, unit_time_at_40);
EDHOST_PLUGIN_CHECK(offsetof(TraceUnitRecord, compileTimeLength) == 48, unit_time_length_at_48);
EDHOST_PLUGIN_CHECK(offsetof(TraceUnitRecord, levelText) == 56, unit_level_at_56);
EDHOST_PLUGIN_CHECK(offsetof(TraceUnitRecord, levelTextLength) == 64, unit_level_length_at_64);
EDHOST_PLUGIN_CHECK(offsetof(TraceUnitRecord, componentText) == 72, unit_component_at_72);
EDHOST_PLUGIN_CHECK(offsetof(TraceUnitRecord, componentTextLength) == 80,
                    unit_component_length_at_80);
EDHOST_PLUGIN_CHECK(offsetof(TraceUnitRecord, reserved1) == 88, unit_reserved1_at_88);
EDHOST_PLUGIN_CHECK(offsetof(TraceUnitRecord, reserved2) == 96, unit_reserved2_at_96);
EDHOST_PLUGIN_CHECK(offsetof(TraceUnitRecord, buildInfo) == 104, unit_build_info_at_104);

EDHOST_PLUGIN_CHECK(sizeof(TraceFunctionRecord) == 64, function_record_is_64_bytes);
EDHOST_PLUGIN_CHECK(offsetof(TraceFunctionRecord, unit) == 0, function_unit_at_0);
EDHOST_PLUGIN_CHECK(offsetof(TraceFunctionRecord, name) == 8, function_name_at_8);
EDHOST_PLUGIN_CHECK(offsetof(TraceFunctionRecord, nameLength) == 16, function_name_length_at_16);
EDHOST_PLUGIN_CHECK(offsetof(TraceFunctionRecord, line) == 20, function_line_at_20);
EDHOST_PLUGIN_CHECK(offsetof(TraceFunctionRecord, syncCounter) == 24, function_counter_at_24);
EDHOST_PLUGIN_CHECK(offsetof(TraceFunctionRecord, flags) == 32, function_flags_at_32);
EDHOST_PLUGIN_CHECK(offsetof(TraceFunctionRecord, cachedLevel) == 36, function_level_at_36);
EDHOST_PLUGIN_CHECK(offsetof(TraceFunctionRecord, cachedStamp) == 40, function_stamp_at_40);
EDHOST_PLUGIN_CHECK(offsetof(TraceFunctionRecord, reserved) == 44, function_reserved_at_44);

/* Returns the current trace level for the record's function and stores it,
 * with the current stamp, in the record's cached fields. record not null. */
int RAS1_Sync(TraceFunctionRecord *record);
/* An entry or exit event of the record's function at the caller's source
 * line, for kinds see above. A record with a null name is ignored. */
void RAS1_Event(TraceFunctionRecord *record, int line, int kind, ...);
/* A trace line of the record's function at the caller's source line, in the
 * form of printf; the format is read during the call only. A null record
 * name or format is ignored. */
void RAS1_Printf(TraceFunctionRecord *record, int line, const char *format, ...)
    EDHOST_PLUGIN_PRINTF(3, 4);

#ifdef __cplusplus
}
#endif

#endif
