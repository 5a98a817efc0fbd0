// The gallery page of the examples: what scripts/gallery.sh makes now is
// what is committed, so the page and its pictures show the examples as they are.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

const std::string SOURCE_DIR = std::string(PELORIN_EXAMPLES) + "/..";

TEST(Gallery, CommittedPageAndPicturesAreUpToDate) {
  std::string out = testDir() + "/docs";
  RunOptions options;
  // The script freezes the clock by preloading libfaketime, which must not
  // stop a sanitizer build of pelorin-plot from starting.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env = {"ASAN_OPTIONS=" + std::string(asan && *asan ? std::string(asan) + ":" : "") +
                 "verify_asan_link_order=0"};
  RunResult made = runProgram({SOURCE_DIR + "/scripts/gallery.sh", PELORIN_PLOT_BIN, out}, options);
  ASSERT_EQ(made.status, 0) << made.out << made.err;

  const char* hint = "; run scripts/gallery.sh and commit docs/";
  std::string page = readFile(out + "/examples.md");
  EXPECT_EQ(page, readFile(SOURCE_DIR + "/docs/examples.md")) << hint;
  // One picture for every bundled example, as pelorin-plot draws it now.
  if (DIR* d = opendir(PELORIN_EXAMPLES)) {
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name.size() < 5 || name.compare(name.size() - 4, 4, ".seq") != 0) continue;
      std::string svg = name.substr(0, name.size() - 4) + ".svg";
      SCOPED_TRACE(svg);
      EXPECT_NE(page.find("](examples/" + svg + ")"), std::string::npos);
      std::string drawn = readFile(out + "/examples/" + svg);
      EXPECT_FALSE(drawn.empty());
      EXPECT_TRUE(drawn == readFile(SOURCE_DIR + "/docs/examples/" + svg)) << hint;
    }
    closedir(d);
  }
}

}  // namespace
}  // namespace pelorin::e2e
