// -M: the merged sample table, built from every SAMPLE file before the GEN
// files are read, and the merged SAMPLE file written from it last.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_names.h"
#include "run_log.h"

struct sample_columns {
  std::vector<std::string> names;  // output columns, "ID_1" "ID_2" "missing" first
  std::vector<std::string> types;
};

// Orders (ID_1, ID_2) pairs byte for byte; found by pairs of views too.
struct id_pair_less {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    const std::string_view a1 = a.first, b1 = b.first;
    if (a1 != b1) return a1 < b1;
    return std::string_view(a.second) < std::string_view(b.second);
  }
};

// Samples are matched by the pair (ID_1, ID_2), never by a text joined from
// it ("a_b c" and "a b_c" are two samples); columns by name. Both keep the
// order of first appearance.
struct merged_samples {
  sample_columns columns;
  // (ID_1, ID_2) -> merged sample index
  std::map<std::pair<std::string, std::string>, size_t, id_pair_less> index;
  std::vector<std::string> keys;  // ID_1 + "_" + ID_2, for messages, in order of first appearance
  std::vector<std::vector<std::string>> cells;
  // Per pair: the merged sample index of each data row of its SAMPLE file.
  std::vector<std::vector<size_t>> row_sample;
  std::vector<std::string> sample_files;  // per pair, its SAMPLE file's name
};

// Reads the SAMPLE files, one per pair ("" for one not given), into ms.
bool organise_samples(run_log& log, const std::vector<std::string>& sample_files,
                      merged_samples& ms);

// Its missing column counts the merge's missing genotypes (missing, per
// merged sample), not the values the inputs held.
bool write_merged_samples(run_log& log, const std::string& out_sample, const merged_samples& ms,
                          const std::vector<long long>& missing);
