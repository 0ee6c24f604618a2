# bash completion for kanatune: its commands, each command's options, file
# names for the files it reads and writes, and IMAGE::PATH inside a disk
# image.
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
  # Inside a disk image: the drivers and data files that kanatune show
  # lists in it, with / for \ so that they need no quoting. Readline's word
  # ends at the last colon (COMP_WORDBREAKS has it), so the whole word is
  # taken from the line and the replies begin after that colon.
  local line=${COMP_LINE:0:COMP_POINT}
  local word=${line##*[[:space:]]}
  if [[ $word == *::* ]]; then
    local image=${word%::*} typed=${word,,} path
    typed=${typed//\\//}
    local strip=${word%"${word##*:}"}
    COMPREPLY=()
    while IFS= read -r path; do
      path=${path//\\//}
      [[ ${path,,} == "$typed"* ]] && COMPREPLY+=("${path:${#strip}}")
    done < <(kanatune show -- "$image" 2>/dev/null |
      sed -n -e 's/^  \(.*\)  driver .*$/\1/p' -e 's/^  \(.*\)  data file$/\1/p')
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _kanatune kanatune
