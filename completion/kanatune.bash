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
    mapfile -t COMPREPLY < <(compgen -W "show get set convert check diff --help --version" -- "$cur")
    return
  fi
  local options
  case $command in
    show | get) options="--json --help --" ;;
    set) options="--dry-run --backup --lenient --verbose --json --while-open --help --" ;;
    convert) options="--force --dry-run --backup --lenient --verbose --json --while-open --help --" ;;
    check | diff) options="--help --" ;;
    *) return ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  # Inside a disk image: the drivers and data files that kanatune show
  # lists in it. The word is taken from the line as the shell will read it
  # (quotes and backslashes undone, ~/ as the home folder), since readline
  # ends its own word at the last colon (COMP_WORDBREAKS has it), and
  # inside an open quote at the quote.
  local line=${COMP_LINE:0:COMP_POINT} word="" quote="" c j
  for ((j = 0; j < ${#line}; j++)); do
    c=${line:j:1}
    if [[ $quote == "'" ]]; then
      if [[ $c == "'" ]]; then quote=""; else word+=$c; fi
    elif [[ $quote == '"' ]]; then
      if [[ $c == '"' ]]; then
        quote=""
      elif [[ $c == '\' && ${line:j+1:1} == [\\\"\$\`] ]]; then
        ((j++))
        word+=${line:j:1}
      else
        word+=$c
      fi
    elif [[ $c == "'" || $c == '"' ]]; then
      quote=$c
    elif [[ $c == '\' ]]; then
      ((j++))
      word+=${line:j:1}
    elif [[ $c == [[:space:]] ]]; then
      word=""
    else
      word+=$c
    fi
  done
  if [[ $word == *::* ]]; then
    local image=${word%%::*} typed=${word,,} path rest
    typed=${typed//\\//}
    local looked=$image
    [[ $looked == "~/"* ]] && looked=$HOME/${looked:2}
    # Quoted, the whole word is replaced and may keep its backslashes;
    # bare, what follows its last colon, with / for \ to need no quoting.
    local strip=${word%"${word##*:}"} slash=/
    if [[ -n $quote ]]; then
      strip=""
      [[ ${word#*::} == *\\* ]] && slash=\\
    fi
    COMPREPLY=()
    while IFS= read -r path; do
      rest=${path#*::}
      path=$image::${rest//\\/$slash}
      local folded=${path,,}
      [[ ${folded//\\//} == "$typed"* ]] && COMPREPLY+=("${path:${#strip}}")
    done < <(kanatune show -- "$looked" 2>/dev/null |
      sed -n -e 's/^  \(.*\)  driver .*$/\1/p' -e 's/^  \(.*\)  data file$/\1/p')
    [[ -n $quote ]] && compopt -o noquote 2>/dev/null
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _kanatune kanatune
