<?php
// A PHP site's login for the bench: a session of its own that holds the user's name.
session_start();
$_SESSION['user'] = 'demo';
header('Content-type: text/plain');
echo "logged in\n";
