// demodata: writes the race library's demo data into a folder.
//   demodata OUT [--password-file FILE]
// The archives are enciphered with the password read from FILE, else from the
// environment variable PD_PAK_PASSWORD, else with the empty password. The
// password is never printed.
#include "demodata.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int usage(std::FILE* to, int code)
{
    std::fprintf(to, "usage: demodata OUT [--password-file FILE]\n"
                     "       (without a file, the password comes from PD_PAK_PASSWORD)\n");
    return code;
}

int usage()
{
    return usage(stderr, 2);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4)
        return usage();
    const std::string out = argv[1];
    // An option is never taken for the folder to write into.
    if (argc == 2 && (out == "--help" || out == "-h"))
        return usage(stdout, 0);
    if (out.empty() || out[0] == '-')
        return usage();
    std::string password;
    if (argc == 4) {
        if (std::string(argv[2]) != "--password-file")
            return usage();
        std::ifstream in(argv[3], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "demodata: cannot read the password file\n");
            return 1;
        }
        password.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // One line break at the end belongs to the file, not to the password.
        if (!password.empty() && password.back() == '\n')
            password.pop_back();
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
    } else if (const char* env = std::getenv("PD_PAK_PASSWORD")) {
        password = env;
    }
    if (!demodata::writeDemoData(out, password)) {
        std::fprintf(stderr, "demodata: cannot write the demo data into %s\n", out.c_str());
        return 1;
    }
    return 0;
}
