// Package manifests: a JSON description of a record list, turned into its bytes.
//
//   {"endMarker": true, "items": [ITEM, ...]}
//   ITEM: {"name": "...", "description": "...", "type": 272, "version": "1.22.04" or a word,
//          "items": [ITEM, ...], "endMarker": false}                       (a group)
//      or {"name": ..., "type": 2, "version": ..., "data": DATA}           (an image)
//   DATA: {"file": "path relative to the manifest"}
//      or {"generate": {"size": N, "seed": S, "version": "1.22.04"}}
//
// "description" defaults to empty, "version" to 0, "endMarker" to false, a group's "type"
// to 272 and a generated image's version to the record's own. Unknown keys are errors.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/quenstral-pkg/file_io.h"

// "1.22.04" (or "1.22", whose build is 0) as a version word (major << 24 | minor << 16 |
// build << 8), each field 0 to 255 in decimal. Throws when the text is not of that form.
uint32_t ParseVersionText(const std::string& text);

// The plain record list the manifest describes; data files are read relative to baseDir.
// Errors name the place in the manifest ("items[1].items[0].data").
Bytes BuildRecordList(const nlohmann::json& manifest, const std::filesystem::path& baseDir);

// Reads and parses the manifest file, then builds its record list.
Bytes BuildRecordListFromFile(const std::string& manifestPath);
