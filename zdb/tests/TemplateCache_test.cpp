// A session's compiled templates: a text compiled once is handed out again for the same text only, and the
// bounds in entries and bytes let the least recently used templates go.
#include "zdb/TemplateCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using zdb::CompiledTemplate;
using zdb::TemplateCache;

TEST(TemplateCacheTest, TheSameTextIsCompiledOnceAndAChangedTextAfresh) {
  TemplateCache cache;
  std::shared_ptr<CompiledTemplate> first = cache.compiled("t", "<p>{{a}}</p>");
  EXPECT_EQ(cache.compiled("t", "<p>{{a}}</p>"), first);
  EXPECT_EQ(cache.size(), 1u);

  std::shared_ptr<CompiledTemplate> changed = cache.compiled("t", "<p>{{b}}</p>");
  EXPECT_NE(changed, first);
  EXPECT_EQ(changed->text(), "<p>{{b}}</p>");
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.bytes(), std::string("t").size() + changed->text().size());
  // Going back to the old text is a change too: nothing of the replaced entry is kept.
  EXPECT_NE(cache.compiled("t", "<p>{{a}}</p>"), first);

  // A text that does not compile is kept as well, so that its check and its page agree.
  std::shared_ptr<CompiledTemplate> broken = cache.compiled("bad", "{{#a}}");
  ASSERT_TRUE(broken->compileError().has_value());
  EXPECT_EQ(cache.compiled("bad", "{{#a}}"), broken);

  cache.forget("bad");
  cache.forget("never there");
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_NE(cache.compiled("bad", "{{#a}}"), broken);
}

TEST(TemplateCacheTest, TheLeastRecentlyUsedTemplateGoesWhenTheEntriesAreFull) {
  TemplateCache cache(3, 1 << 20);
  std::shared_ptr<CompiledTemplate> a = cache.compiled("a", "A");
  std::shared_ptr<CompiledTemplate> b = cache.compiled("b", "B");
  std::shared_ptr<CompiledTemplate> c = cache.compiled("c", "C");
  // Using a makes b the oldest.
  EXPECT_EQ(cache.compiled("a", "A"), a);
  std::shared_ptr<CompiledTemplate> d = cache.compiled("d", "D");
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.compiled("a", "A"), a);
  EXPECT_EQ(cache.compiled("c", "C"), c);
  EXPECT_EQ(cache.compiled("d", "D"), d);
  // b went and comes back as a new compilation, which pushes out a, now the oldest.
  EXPECT_NE(cache.compiled("b", "B"), b);
  EXPECT_NE(cache.compiled("a", "A"), a);
  // What a caller still holds stays usable after its entry went.
  EXPECT_EQ(b->text(), "B");
}

TEST(TemplateCacheTest, TheBytesOfTextAreBoundedAndAnOversizedTextIsNotKept) {
  // Each entry costs its name and its text: 1 + 9 bytes here.
  TemplateCache cache(100, 25);
  std::shared_ptr<CompiledTemplate> a = cache.compiled("a", std::string(9, 'a'));
  std::shared_ptr<CompiledTemplate> b = cache.compiled("b", std::string(9, 'b'));
  EXPECT_EQ(cache.bytes(), 20u);
  std::shared_ptr<CompiledTemplate> c = cache.compiled("c", std::string(9, 'c'));
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.bytes(), 20u);
  EXPECT_NE(cache.compiled("a", std::string(9, 'a')), a);

  // A template larger than the whole bound is compiled for its caller but pushes nothing out.
  std::shared_ptr<CompiledTemplate> huge = cache.compiled("huge", std::string(40, 'h'));
  EXPECT_EQ(huge->text(), std::string(40, 'h'));
  EXPECT_NE(cache.compiled("huge", std::string(40, 'h')), huge);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_LE(cache.bytes(), 25u);
}

}  // namespace
