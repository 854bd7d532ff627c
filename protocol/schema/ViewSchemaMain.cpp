// Writes the view-tree declaration as JSON, for the readers that are not C++ (the end-to-end
// runner reads it from the build tree).
#include "protocol/ViewSchemaJson.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: view-schema OUTPUT.json\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << protocol::viewSchemaJson().dump(2) << '\n';
    out.close();
    if (!out) {
        std::fprintf(stderr, "view-schema: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
