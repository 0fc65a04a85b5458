// The host's command services, as the library calls them.
#ifndef DED_HOST_COMMANDSERVICES_H
#define DED_HOST_COMMANDSERVICES_H

extern "C" {
// Sends one SQL statement. Returns 0 when the request was accepted. The
// response text stays the host's.
int issueSoapRequest(void *hostContext, char *request, void *reserved, char **response,
                     int *outValue);
// Turns a response into a values array of rowCount x columnCount heap
// strings, row after row, which the caller then owns. Returns 0 when parsed.
int parseSoapResponseIntoArray(char *response, int *rowCount, int columnCount, char ***values);
// True when the user may run the command.
bool getUserAuthorization(void);
// Shows a message of a message file with parameterCount parameters. Keeps
// neither the array nor its texts.
int displayMsg(char *messageNumber, char **parameters, char *messageFile, int one,
               int parameterCount, int displayFlag);
}

#endif
