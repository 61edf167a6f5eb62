#pragma once
// The messages between the application and its web-process module. Shared by
// both sides; no other code needs them.
//
// The module is handed, at start-up, the run's invoke key and the page-side
// script ("(ss)"). For every new document of a top frame it sends
// DOCUMENT_MESSAGE "(stss)": key, document id, the document's URL, its
// serialised security origin ("null" when opaque). The application asks with
// WHICH_DOCUMENT_MESSAGE (no parameters) which document the top frame holds
// (after any commit: a document restored from the back/forward cache or one
// in which no script runs starts nothing); the reply is a DOCUMENT_MESSAGE
// naming it. A document keeps its id while it lives, in the cache too. For every
// call a page makes INVOKE_MESSAGE "(stsssb)": key, document id, the
// document's URL now, the command name as a JSON string (the page's string
// exactly, NULs and lone surrogates included), arguments as JSON text,
// whether they are raw bytes (a JSON array of 0..255). A name or arguments
// above MAX_ARGUMENTS_BYTES (bridge_limits.hpp) are refused in the web
// process and never sent. The application answers an invoke with
// REPLY_MESSAGE "ay": the reply text of bridge_protocol.hpp. EVENT_MESSAGE
// "(ts)" goes the other way: a document id and a JSON text to hand to that
// document's event dispatcher, dropped if the document is gone.
// CLIPBOARD_ASKED_MESSAGE "(t)": the top frame's document (its id) is about
// to ask the engine to read the clipboard; sent before the engine asks.
// FOREIGN_FRAME_MESSAGE "(t)": a frame of another origin than the top
// frame's document (its id) got a window; once per top document.
// CLIPBOARD_MESSAGE "(tsys)" is a top-frame document's use of the
// clipboard (page_clipboard.hpp): document id, the document's URL now,
// the use (0 read, 1 write, 2 query), the text to write (else ""); the
// application answers CLIPBOARD_REPLY_MESSAGE "(bs)": whether it is
// allowed, and the text read, the permission state, or why not.

namespace shell::gtk::wire {

inline constexpr char DOCUMENT_MESSAGE[] = "qx-document";
inline constexpr char WHICH_DOCUMENT_MESSAGE[] = "qx-which-document";
inline constexpr char INVOKE_MESSAGE[] = "qx-invoke";
inline constexpr char REPLY_MESSAGE[] = "qx-reply";
inline constexpr char EVENT_MESSAGE[] = "qx-event";
inline constexpr char CLIPBOARD_ASKED_MESSAGE[] = "qx-clipboard-asked";
inline constexpr char CLIPBOARD_MESSAGE[] = "qx-clipboard";
inline constexpr char FOREIGN_FRAME_MESSAGE[] = "qx-foreign-frame";
inline constexpr char CLIPBOARD_REPLY_MESSAGE[] = "qx-clipboard-reply";

inline constexpr char INIT_TYPE[] = "(ss)";
inline constexpr char DOCUMENT_TYPE[] = "(stss)";
inline constexpr char INVOKE_TYPE[] = "(stsssb)";
inline constexpr char EVENT_TYPE[] = "(ts)";
inline constexpr char CLIPBOARD_ASKED_TYPE[] = "(t)";
inline constexpr char CLIPBOARD_TYPE[] = "(tsys)";
inline constexpr char FOREIGN_FRAME_TYPE[] = "(t)";
inline constexpr char CLIPBOARD_REPLY_TYPE[] = "(bs)";

// The module's file name inside the extensions folder.
inline constexpr char MODULE_NAME[] = "libqxrd-bridge.so";

}  // namespace shell::gtk::wire
