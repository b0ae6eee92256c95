# A PostgreSQL server of a script's own, from Debian's binaries: made with initdb in
# a new folder of /tmp (which the user it runs as can reach: nobody when the script
# runs as root), listening on a Unix socket in that folder alone, with one user
# "station" whose password is "check". start_postgres sets postgres_pid and
# postgres_uri (of the database postgres); stop_postgres stops it by its PID,
# removes its folder and clears postgres_pid.
postgres_bin=/usr/lib/postgresql/15/bin

start_postgres() {
    local folder as_server=()
    folder=$(mktemp -d /tmp/pellumax-pg.XXXXXX)
    postgres_folder=$folder
    if [ "$(id -u)" -eq 0 ]; then
        chown nobody:nogroup "$folder"
        as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    echo check >"$folder/password"
    "${as_server[@]}" "$postgres_bin/initdb" -D "$folder/data" -U station \
        --pwfile="$folder/password" -A scram-sha-256 --no-sync >"$folder/initdb.log" 2>&1 || {
        sed 's/^/  /' "$folder/initdb.log" >&2
        rm -rf "$folder"
        return 1
    }
    "${as_server[@]}" "$postgres_bin/postgres" -D "$folder/data" -k "$folder" \
        -c listen_addresses= >"$folder/server.log" 2>&1 &
    postgres_pid=$!
    postgres_uri="postgresql://station:check@/postgres?host=$folder"
    local _
    for _ in $(seq 300); do
        "$postgres_bin/pg_isready" -q -h "$folder" && return 0
        sleep 0.1
    done
    echo "the server in $folder did not start:" >&2
    sed 's/^/  /' "$folder/server.log" >&2
    stop_postgres
    return 1
}

stop_postgres() {
    kill -INT "$postgres_pid" # fast shutdown
    wait "$postgres_pid" || true
    postgres_pid=
    rm -rf "$postgres_folder"
}
