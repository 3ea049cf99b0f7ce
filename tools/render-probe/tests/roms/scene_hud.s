| The HUD scene of picture_scene.inc.
        .set    SCENE, 3
        .include "picture_scene.inc"
