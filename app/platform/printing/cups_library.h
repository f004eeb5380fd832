#pragma once

#include <cups/cups.h>

#include <memory>

// libcups, opened on the first print or printer listing instead of at start-up: linking it would
// load it, with gnutls, Kerberos and Avahi behind it, before the first window of every start.
// Each member has the type of the libcups function of the same name.
struct CupsLibrary {
#define MV_CUPS_FUNCTIONS(X)                                                                                          \
    X(cupsCreateJob) X(cupsDoRequest) X(cupsFinishDocument) X(cupsLastErrorString) X(cupsServer) X(cupsSetServer)     \
    X(cupsStartDocument) X(cupsWriteRequestData) X(httpAssembleURI) X(httpClose) X(httpConnect2) X(httpSetTimeout)   \
    X(ippAddString) X(ippAddStrings) X(ippDelete) X(ippFindAttribute) X(ippFirstAttribute) X(ippGetBoolean)           \
    X(ippGetGroupTag) X(ippGetInteger) X(ippGetName) X(ippGetStatusCode) X(ippGetString) X(ippNewRequest)            \
    X(ippNextAttribute) X(ippPort)
#define MV_CUPS_MEMBER(name) decltype(&::name) name = nullptr;
    MV_CUPS_FUNCTIONS(MV_CUPS_MEMBER)
#undef MV_CUPS_MEMBER

    // The library at `fileName` (a soname is looked up as the loader does), or nullptr when it
    // cannot be opened or lacks one of the functions.
    static std::shared_ptr<const CupsLibrary> open(const char *fileName);
};
