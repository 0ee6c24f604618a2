#!/usr/bin/env bash
# Every message the source marks (translated(...), N_(...)) has its
# Japanese in po/ja.po, and po/ja.po holds none that the source lost.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$source_dir"
xgettext --from-code=UTF-8 -C --keyword=translated --keyword=N_ -o "$work/kanatune.pot" \
  $(grep -lE 'translated\(|N_\(' cli/*.cc terminal/*.cc app/*.cc dos/*.cc image/*.cc files/*.cc | grep -v '_test.cc$')
msgcmp --use-untranslated po/ja.po "$work/kanatune.pot"
# Nothing in the catalogue without its message in the source, and nothing left untranslated.
msgattrib --only-obsolete po/ja.po >/dev/null
msgmerge -q --no-fuzzy-matching -o "$work/merged.po" po/ja.po "$work/kanatune.pot"
if msgattrib --only-obsolete "$work/merged.po" | grep -q '^#~ msgid'; then
  echo "po/ja.po has messages the source no longer has:" >&2
  msgattrib --only-obsolete "$work/merged.po" >&2
  exit 1
fi
if [ -n "$(msgattrib --untranslated --no-obsolete "$work/merged.po" | grep '^msgid' | grep -v '^msgid ""$' || true)" ]; then
  echo "po/ja.po lacks translations:" >&2
  msgattrib --untranslated --no-obsolete "$work/merged.po" >&2
  exit 1
fi
msgfmt --check -o /dev/null po/ja.po
