// Emscripten's in-memory file system (3.1.6) keeps a file that a rename
// replaces in its name lookup: once the new one is removed, the name finds
// the old file again, which no directory lists, and a file made under the
// name is that ghost. kanatune writes every data file by renaming over the
// old one, so the replaced file leaves the lookup here.
Module['preRun'] = [].concat(Module['preRun'] || [], function keepRenamesWhole() {
  var rename = FS.rename;
  FS.rename = function (from, to) {
    var replaced = null;
    try {
      replaced = FS.lookupPath(to).node;
    } catch (e) {
      // nothing there yet
    }
    rename(from, to);
    if (replaced && FS.lookupPath(to).node !== replaced) FS.hashRemoveNode(replaced);
  };
});
