// SPDX-License-Identifier: Apache-2.0
/* The rules that the event-destination commands follow, for command libraries
 * of edhost: how a situation's SITINFO lists destinations, what a destination
 * ID is, how a text becomes an SQL string literal and how an option's value
 * is joined to it. The library libedhost-rules.so, beside
 * libdeleteeventdest.so in edhost's command directory, gives them; the
 * commands of edhost use the same code.
 *
 * Self-contained: it compiles as C (C99 or later) and as C++, and includes
 * nothing but <stddef.h>. Every function is thread-safe, keeps no state and
 * never throws; none takes ownership of a pointer it is given, and none
 * returns memory to free. */
#ifndef EDHOST_RULES_H
#define EDHOST_RULES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the functions that may run out of memory return when they do. */
#define EDHOST_RULES_NO_MEMORY (-2)
/* What edhost_destination_list returns for a SITINFO without a destination
 * entry. */
#define EDHOST_RULES_NO_LIST (-1)

/* The destination list of a SITINFO.
 *
 * A SITINFO is made of entries separated by ";" (a run of ";" only
 * separates). Its destination entry is the first entry whose name, the text
 * before its first "=", is TDST (a later TDST entry does not count). The
 * destination list is the text after the run of "=" that follows the name, up
 * to the next "=" or the end of the entry; its entries are separated by ","
 * (a run of "," only separates), so no entry is empty. Nothing is trimmed
 * and case counts: "tdst=7" is no destination entry.
 *
 * Calls each(entry, context) for every entry of the list, in order; entry is
 * NUL-terminated and valid only during that call. A nonzero return from each
 * stops the walk. each may be null, to count the entries.
 *
 * Returns the number of entries passed to each (the one that stopped the walk
 * included; 0 for an empty list), EDHOST_RULES_NO_LIST when the SITINFO has
 * no destination entry or sitinfo is null, EDHOST_RULES_NO_MEMORY when memory
 * ran out (each may have been called for some entries). */
int edhost_destination_list(const char *sitinfo, int (*each)(const char *entry, void *context),
                            void *context);

/* Whether the SITINFO's destination list (see edhost_destination_list) holds
 * an entry equal to id: an exact comparison of whole texts, so "7" is not
 * "07" or "17". Give id as edhost_read_destination_id's value written in
 * decimal without leading zeros, as the commands store it.
 *
 * Returns 1 when it does, 0 when it does not (no destination entry, or
 * sitinfo or id null), EDHOST_RULES_NO_MEMORY when memory ran out. */
int edhost_sitinfo_names(const char *sitinfo, const char *id);

/* Reads a destination ID strictly, as the commands take it from their
 * command line: one or more decimal digits and nothing else (no sign, no
 * white space, no other character anywhere), of a value from 0 to 999.
 * Leading zeros are allowed and do not count: "007" reads as 7, as does
 * "0000000007". "", "+7", " 7", "7 ", "7a", "1000" and "99999999999999999999"
 * are not IDs. (The delete command itself reads its ID loosely, as atoi
 * does; this is the stricter rule of every other command.)
 *
 * Returns 1 and stores the value in *id when text is an ID (id may be null,
 * to test only); returns 0 and leaves *id alone otherwise, text null
 * included. */
int edhost_read_destination_id(const char *text, int *id);

/* Writes text as an SQL string literal: enclosed in single quotes, with every
 * single quote in it doubled, so that the server stores exactly the text
 * (O'Hara becomes 'O''Hara'). Nothing else is changed.
 *
 * Works as snprintf does: writes at most size bytes into buffer, the last of
 * them a NUL, and returns the length of the whole literal without its NUL;
 * the literal is complete when that is less than size. buffer may be null
 * when size is 0, to learn the length.
 *
 * Returns 0 (a literal is at least 2 bytes long) when text is null, when
 * buffer is null with a size that is not 0, or when memory ran out; buffer is
 * then left alone. */
size_t edhost_sql_literal(const char *text, char *buffer, size_t size);

/* The value joined to an option in a single command-line word:
 * "--name=VALUE" for the long name, "-xVALUE" or "-x=VALUE" for the short
 * name. Names are compared without regard to the case of ASCII letters, as
 * the commands compare option names. The value may be empty ("--name=" and
 * "-x=" give ""), but a short name alone or a long name without "=" joins
 * no value: its value is the next word, which this function does not see.
 *
 * long_name is the name with its two dashes ("--id"), short_name with its
 * one ("-i"); either may be null for an option without that name.
 *
 * Returns a pointer into word, just past the name (and its "="), valid as
 * long as word is; null when word is null or holds no value joined to one of
 * the names. */
const char *edhost_option_value(const char *word, const char *long_name, const char *short_name);

#ifdef __cplusplus
}
#endif

#endif
