// SPDX-License-Identifier: Apache-2.0
// The deleteeventdest command plug-in: the command, its situation cleanup and
// the utilities that the event-destination commands share.
//
// Every name here is exported with C linkage under its plain name. The host's
// own services (request, response parsing, authorisation, message display,
// trace facility and contents registration) are imported by the library and
// bound to whatever host loads it.
#ifndef DELETEEVENTDEST_H
#define DELETEEVENTDEST_H

#include <list>
#include <string>

#define EVENTDEST_EXPORT extern "C" __attribute__((visibility("default")))

// The host does not pass the capacity of the reply buffer: the library
// assumes this many bytes, NUL included, and never writes more.
#define DELETEEVENTDEST_REPLY_CAPACITY 256

// The command's entry function.
EVENTDEST_EXPORT int deleteeventdest(int argc, char **argv, char **reply, char *unused4,
                                     int unused5, int *requestOutValue, char *firstIndicator,
                                     char *secondIndicator, void *hostContext);

// Removes the identifier from the destination list of every situation that
// names it. Returns 0, or 8 when a request was not accepted.
EVENTDEST_EXPORT int updateSit(void *hostContext, const char *identifier);

// Sends one UPDATE per (situation name, new SITINFO) pair. Returns 0, or 8
// when a statement was not accepted.
EVENTDEST_EXPORT int issueUpdaterequest(void *hostContext, std::list<std::string> updates,
                                        int count);

// Registration with the host's contents registration.
EVENTDEST_EXPORT void cnt1entd(void);

// Build identification: stores the address of the build-information record.
EVENTDEST_EXPORT void wqbld00(void **buildInfo);

// Message display with one, two or three parameters, and confirmation.
EVENTDEST_EXPORT void displayOneParamMessage(const char *p1, const char *messageNumber,
                                             const char *messageFile, bool displayFlag);
EVENTDEST_EXPORT void displayTwoParamMessage(const char *p1, const char *p2,
                                             const char *messageNumber, const char *messageFile,
                                             bool displayFlag);
EVENTDEST_EXPORT void displayThreeParamMessage(const char *p1, const char *p2, const char *p3,
                                               const char *messageNumber, const char *messageFile,
                                               bool displayFlag);
// Reads a yes-or-no answer from standard input; true for yes.
EVENTDEST_EXPORT bool confirmCommandExection(const char *messageNumber, const char *messageFile);

// Value arrays.
EVENTDEST_EXPORT int deleteValuesArray(char **values, int count);
EVENTDEST_EXPORT char *getDelimitedStringFromArray(char **strings, int count, char delimiter);

// Command-line option values.
EVENTDEST_EXPORT void getCmdLineArgsArray(int argc, char **argv, char **optionNames,
                                          int optionNameCount, char ***values, int *valueCount);
EVENTDEST_EXPORT void freeCmdLineArgsArray(char ***values, int valueCount);

// Property parsing.
EVENTDEST_EXPORT int parsePropertiesIntoParallelArrays(int count, char **properties,
                                                       const char *malformedMessage,
                                                       const char *invalidNameMessage, char **names,
                                                       char **values, char **reply);
EVENTDEST_EXPORT int getPropertyIndex(const char *name, const char *alternativeName, int count,
                                      char **names, char **values, int *index, bool allowEmpty);

// Host and port arguments.
EVENTDEST_EXPORT bool validateHostArgument(const char *hostEntry);
EVENTDEST_EXPORT void parseHostAndPort(const char *hostEntry, char **host, char **port);

#endif
