// The tests under node on the in-memory file system read their fixtures
// from the source tree, mounted at its own path.
Module['preRun'] = [].concat(Module['preRun'] || [], function mountSourceTree() {
  var dir = process.env['KANATUNE_SOURCE_DIR'];
  if (!dir) return;
  FS.mkdirTree(dir);
  FS.mount(NODEFS, { root: dir }, dir);
});
