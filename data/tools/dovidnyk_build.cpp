// kv_dovidnyk_build CSV-FOLDER ARCHIVE: builds the program's dictionary archive from its CSV sources.

#include <cstdio>
#include <exception>

#include "dictionary_archive.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CSV-FOLDER ARCHIVE\n", argc > 0 ? argv[0] : "kv_dovidnyk_build");
        return 2;
    }
    try {
        kv::data::buildDictionaryArchive(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dovidnyk: %s\n", e.what());
        return 1;
    }
    return 0;
}
