| The silhouette scene of picture_scene.inc.
        .set    SCENE, 4
        .include "picture_scene.inc"
