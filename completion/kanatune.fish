# fish completion for kanatune: its commands, each command's options, file
# names, and IMAGE::PATH inside a disk image (the drivers and data files
# that kanatune show lists in it).
set -l __kanatune_commands show get set convert check diff

function __kanatune_in_image
    # The current token as the shell will read it, and the image before ::.
    set -l typed (commandline -ct)
    set -l token (string unescape -- $typed)
    # An open quote is no whole string yet: the text after it.
    or set token (string replace -r '^[\'"]' '' -- $typed)
    string match -q -- '*::*' $token; or return
    set -l image (string replace -r '::.*$' '' -- $token)
    set -l looked (string replace -r '^~/' "$HOME/" -- $image)
    set -l slash /
    string match -qr -- '::.*\\\\' $token; and set slash '\\'
    kanatune show -- $looked 2>/dev/null | string replace -rf '^  (.*)  (driver .*|data file)$' '$1' |
        while read -l path
            set -l inner (string replace -r '^.*?::' '' -- $path | string replace -a '\\' $slash)
            echo "$image::$inner"
        end
end

complete -c kanatune -f
complete -c kanatune -n "not __fish_seen_subcommand_from $__kanatune_commands" -a "$__kanatune_commands"
complete -c kanatune -n "not __fish_seen_subcommand_from $__kanatune_commands" -l help -l version
complete -c kanatune -n "__fish_seen_subcommand_from show get" -l json
complete -c kanatune -n "__fish_seen_subcommand_from set convert" -l dry-run -l backup -l lenient -l verbose -l json -l while-open
complete -c kanatune -n "__fish_seen_subcommand_from convert" -l force
complete -c kanatune -n "__fish_seen_subcommand_from $__kanatune_commands" -l help
complete -c kanatune -n "__fish_seen_subcommand_from $__kanatune_commands; and not string match -q -- '*::*' (commandline -ct)" -F
complete -c kanatune -n "__fish_seen_subcommand_from $__kanatune_commands" -a "(__kanatune_in_image)"
