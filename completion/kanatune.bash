# bash completion for kanatune: its commands, each command's options, and
# file names for the files it reads and writes.
_kanatune() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local command=""
  local i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done
  if [ -z "$command" ]; then
    mapfile -t COMPREPLY < <(compgen -W "show convert check diff --help --version" -- "$cur")
    return
  fi
  local options
  case $command in
    show) options="--json --help --" ;;
    convert) options="--force --while-open --help --" ;;
    check | diff) options="--help --" ;;
    *) return ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  # Files; paths inside a disk image (IMAGE::PATH) are completed here too
  # once kanatune reads images.
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _kanatune kanatune
