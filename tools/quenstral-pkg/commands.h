// The commands of quenstral-pkg. Each throws ToolError on failure; the result is the exit code.
#pragma once
#include <string>

// Refuses a package without both groups unless allowPartial.
int RunBuild(const std::string& manifest, const std::string& out, bool packed, bool allowPartial);
// Prints the package; a record list that breaks the limits of a valid list, or a packed
// payload that did not unpack whole, is reported on stderr after it with exit code 1. A header
// length that differs from the trailer's is warned about on stderr (the loader takes the
// header's).
int RunInspect(const std::string& file, bool asJson);
int RunPack(const std::string& in, const std::string& out);
int RunUnpack(const std::string& in, const std::string& out);
// A host that already ends in a package has it replaced with replace, else is refused.
int RunAttach(const std::string& host, const std::string& package, const std::string& out,
              bool replace);
// itemPath names an item by the names along its way down from the top level ("Group/Item");
// when it is empty, indexPath names it by position, as inspect prints it ("0/1"). Refuses an
// output that is the file read.
int RunExtract(const std::string& file, const std::string& itemPath, const std::string& indexPath,
               const std::string& out);
