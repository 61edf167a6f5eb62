// The GLib handle toolkit: who owns which reference, and what an out-pointer
// leaves behind. Reference counts are read from the objects themselves.

#include <gtest/gtest.h>

#include <utility>

#include "qxglib/handles.hpp"

namespace {

using qxglib::GObjectPtr;

guint refs(gpointer object) { return static_cast<GObject*>(object)->ref_count; }

// A plain object and a floating one (GInitiallyUnowned), as GTK widgets are.
GObject* new_object() { return static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr)); }
GObject* new_floating() { return static_cast<GObject*>(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr)); }

TEST(GObjectPtr, AdoptTakesOverAndRetainAddsAReference) {
  GObject* object = new_object();
  g_object_ref(object);  // the test's own, to watch the count
  {
    auto adopted = GObjectPtr<GObject>::adopt(object);
    EXPECT_EQ(refs(object), 2u);
    {
      auto retained = GObjectPtr<GObject>::retain(object);
      EXPECT_EQ(refs(object), 3u);
    }
    EXPECT_EQ(refs(object), 2u);
  }
  EXPECT_EQ(refs(object), 1u);
  g_object_unref(object);
}

TEST(GObjectPtr, RetainSinksAFloatingReference) {
  GObject* floating = new_floating();
  g_object_ref(floating);  // ours, not floating any more once sunk
  {
    auto retained = GObjectPtr<GObject>::retain(floating);
    EXPECT_FALSE(g_object_is_floating(floating));
    EXPECT_EQ(refs(floating), 2u);  // the sunk one is the handle's
  }
  EXPECT_EQ(refs(floating), 1u);
  g_object_unref(floating);
}

TEST(GObjectPtr, CopiesMovesResetAndRelease) {
  GObject* object = new_object();
  g_object_ref(object);
  {
    auto first = GObjectPtr<GObject>::adopt(object);
    GObjectPtr<GObject> copy = first;
    EXPECT_EQ(refs(object), 3u);
    GObjectPtr<GObject> moved = std::move(copy);
    EXPECT_FALSE(copy);  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(refs(object), 3u);
    copy = moved;  // assigning into an empty handle
    EXPECT_EQ(refs(object), 4u);
    copy = copy;  // self-assignment keeps the count
    EXPECT_EQ(refs(object), 4u);
    moved.reset();
    EXPECT_FALSE(moved);
    EXPECT_EQ(refs(object), 3u);
    GObject* raw = copy.release();
    EXPECT_EQ(raw, object);
    EXPECT_EQ(refs(object), 3u);
    g_object_unref(raw);
  }
  EXPECT_EQ(refs(object), 1u);
  g_object_unref(object);
}

TEST(GErrorOut, HoldsTheErrorOfTheLastCallOnly) {
  auto fail = [](GError** error) {
    g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_NOENT, "gone");
    return FALSE;
  };
  auto succeed = [](GError** /*error*/) { return TRUE; };

  qxglib::GErrorPtr error;
  EXPECT_EQ(qxglib::error_text(error), "unknown error");
  EXPECT_FALSE(fail(qxglib::GErrorOut(error)));
  ASSERT_TRUE(error);
  EXPECT_TRUE(g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT));
  EXPECT_EQ(qxglib::error_text(error), "gone");
  // The out-pointer always starts empty, as GLib requires, and a call that
  // reports no error leaves none behind.
  EXPECT_TRUE(succeed(qxglib::GErrorOut(error)));
  EXPECT_FALSE(error);
}

// Values whose end the test can see: bytes that call back when freed.
struct Freed {
  int count = 0;
};

GBytes* watched_bytes(Freed& freed) {
  static const char DATA[] = "abc";
  return g_bytes_new_with_free_func(DATA, 3, [](gpointer data) { ++static_cast<Freed*>(data)->count; }, &freed);
}

TEST(GUniquePtr, EachTypeIsFreedByItsOwnFunction) {
  Freed freed;
  {
    // GBytes: g_bytes_unref.
    qxglib::GBytesPtr bytes(watched_bytes(freed));
    GBytes* raw = g_bytes_ref(bytes.get());
    bytes.reset();
    EXPECT_EQ(freed.count, 0);  // ours is left
    g_bytes_unref(raw);
  }
  EXPECT_EQ(freed.count, 1);
  {
    // GVariant: g_variant_unref, which lets go of the bytes it was made on.
    qxglib::GUniquePtr<GBytes> bytes(watched_bytes(freed));
    qxglib::GUniquePtr<GVariant> variant(
        g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes.get(), TRUE)));
    bytes.reset();
    EXPECT_EQ(freed.count, 1);
  }
  EXPECT_EQ(freed.count, 2);
  {
    // GHashTable: g_hash_table_unref, which drops its values.
    qxglib::GUniquePtr<GHashTable> table(
        g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, reinterpret_cast<GDestroyNotify>(g_bytes_unref)));
    g_hash_table_insert(table.get(), const_cast<gchar*>("key"), watched_bytes(freed));
  }
  EXPECT_EQ(freed.count, 3);
  {
    // GPtrArray and a GStrv: whole structures with their elements.
    qxglib::GUniquePtr<GPtrArray> array(g_ptr_array_new_with_free_func(reinterpret_cast<GDestroyNotify>(g_bytes_unref)));
    g_ptr_array_add(array.get(), watched_bytes(freed));
    qxglib::GUniquePtr<gchar*> words(g_strsplit("a b c", " ", -1));
    EXPECT_EQ(g_strv_length(words.get()), 3u);
    qxglib::GCharPtr text(g_strdup("x"));
    EXPECT_STREQ(text.get(), "x");
  }
  EXPECT_EQ(freed.count, 4);
  // Null is never handed to a free function (g_bytes_unref would complain).
  qxglib::Deleter<GBytes>{}(nullptr);
}

}  // namespace

// A library's own type joins the table the same way.
struct Counted {
  int* frees;
};
static void free_counted(Counted* value) {
  ++*value->frees;
  delete value;
}
QXGLIB_DELETER(Counted, free_counted);

namespace {

TEST(GUniquePtr, ALibraryAddsItsOwnTypes) {
  int frees = 0;
  {
    qxglib::GUniquePtr<Counted> counted(new Counted{&frees});
    qxglib::GUniquePtr<Counted> moved = std::move(counted);
    EXPECT_EQ(frees, 0);
  }
  EXPECT_EQ(frees, 1);
}

// A timer held by GSourcePtr: letting go before it fires means it never
// fires; letting go after it ran out (its callback said G_SOURCE_REMOVE) is
// harmless.
TEST(GSourcePtr, LettingGoTakesTheSourceOffItsContext) {
  GMainContext* context = g_main_context_new();
  int fired = 0;
  auto attach = [&] {
    qxglib::GSourcePtr source(g_timeout_source_new(0));
    g_source_set_callback(
        source.get(), [](gpointer count) -> gboolean {
          ++*static_cast<int*>(count);
          return G_SOURCE_REMOVE;
        },
        &fired, nullptr);
    g_source_attach(source.get(), context);
    return source;
  };

  qxglib::GSourcePtr dropped = attach();
  dropped.reset();
  while (g_main_context_iteration(context, FALSE)) {
  }
  EXPECT_EQ(fired, 0);

  qxglib::GSourcePtr ran = attach();
  while (fired == 0) g_main_context_iteration(context, TRUE);
  EXPECT_TRUE(g_source_is_destroyed(ran.get()));
  ran.reset();
  EXPECT_EQ(fired, 1);
  g_main_context_unref(context);
}

}  // namespace
